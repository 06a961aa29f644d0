// Placeholder until the patch list lands.
#include "memory/memory.h"

void patch_rom(uint8_t *) {}
