// Parameter RAM, loaded at start-up and saved at shutdown.
#include "macservices/macservices.h"

void load_pram() {}
void save_pram() {}
