// The ".Sony" floppy driver: host floppy device.
#include "disk/drivers.h"

void open_floppy() {}
void close_floppy() {}

int32_t sony_open() {
    return 0;
}
int32_t sony_prime() {
    return 0;
}
int32_t sony_control() {
    return 0;
}
int32_t sony_status() {
    return 0;
}

void check_floppy_insert(int) {}
