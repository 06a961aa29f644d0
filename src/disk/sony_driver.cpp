// The ".Sony" floppy driver: host floppy device.
#include "disk/drivers.h"

void open_floppy() {}
void close_floppy() {}
