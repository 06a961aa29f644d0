// The ".Sony" floppy driver: host floppy device.
#include "disk/drivers.h"

sony_drive sony_drives[2] = {{-1, 0, 0, false}, {-1, 0, 0, false}};
uint32_t sony_vars;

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
