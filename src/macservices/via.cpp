// The VIA interrupt registers and the device reset hook. Until the VIA is
// emulated its bank reads 0 and no source interrupts.
#include "cpu/registers.h"
#include "macservices/macservices.h"
#include "memory/memory.h"

std::atomic<uint8_t> key_states[16];
std::atomic<int32_t> mouse_x, mouse_y;
std::atomic<int32_t> mouse_button;
std::atomic<int32_t> disk_inserted;

void init_via() {
    map_banks(unmapped_bank, 0xEF, 1);
}

int via_interrupt_level() {
    return -1;
}
void via_raise_60hz() {}
void via_raise_1hz() {}

void reset_hook() {
    spcflags.store(0);
    write_long(0xCFC, 0); // the warm-start marker
}
