// The Macintosh services: the host-call dispatcher, the VIA and the tick
// work, ADB, parameter RAM and the clock, resource patches and driver
// installation. The calls into 68000 code are the CPU's (cpu/newcpu.h); the
// disk drivers' services are declared in disk/drivers.h.
#pragma once

#include <atomic>
#include <cstdint>

// ---- hostcalls.cpp: host calls and calls into 68000 code ----

// Where call_68k and call_68k_trap return to: the first scratch word, which
// holds hostret.
constexpr uint32_t hostret_address = 0x600000;

// The point in the ROM's A-line trap dispatcher that call_68k_trap enters
// with a frame of its own (ROM offset 0x2CE6).
constexpr uint32_t trap_dispatch_entry = 0x402CE6;

enum : uint16_t {
    HC_TICK = 0,
    HC_ADB_OP = 1,
    HC_READ_PARAM = 2,
    HC_WRITE_PARAM = 3,
    HC_READ_XPRAM = 4,
    HC_WRITE_XPRAM = 5,
    HC_READ_CLOCK = 6,
    HC_WRITE_CLOCK = 7,
    HC_RESOURCE_HOOK = 8,
    HC_INSTALL_DRIVERS = 9,
    HC_SONY_OPEN = 10,
    HC_SONY_PRIME = 11,
    HC_SONY_CONTROL = 12,
    HC_SONY_STATUS = 13,
    HC_FILE_OPEN = 14,
    HC_FILE_PRIME = 15,
    HC_FILE_CONTROL = 16,
    HC_FILE_STATUS = 17,
    HC_BREAKPOINT = 18,
};

// Installs the machine's host-call dispatcher, interrupt level, reset hook,
// reset vectors and the addresses of the calls into 68000 code into the CPU
// core.
void install_machine_hooks();

// Runs the service of a selector; a selector above HC_BREAKPOINT ends the
// process at once with status 1.
void hostcall_dispatch(uint16_t selector);

// The services behind the selectors 0..9 (those not written yet do nothing).
void tick_work();
void adb_op();
void read_param();
void write_param();
void read_xpram();
void write_xpram();
void read_clock();
void write_clock();
void resource_hook();
void install_drivers();

// ---- via.cpp: host input handed from the front end to the tick work ----

// Host key k is down when bit 7 - (k mod 8) of byte k / 8 is set; the codes
// are those that key_map is indexed by.
extern std::atomic<uint8_t> key_states[16];
// Pointer position in Macintosh screen coordinates, and the button.
extern std::atomic<int32_t> mouse_x, mouse_y;
extern std::atomic<int32_t> mouse_button;
// Set by "Mount Floppy Disk"; the tick work reads and clears it.
extern std::atomic<int32_t> disk_inserted;

// ---- via.cpp ----

// Maps the VIA's register row over its bank (after init_memory).
void init_via();
int via_interrupt_level();
void via_raise_60hz();
void via_raise_1hz();
void reset_hook();

// ---- pram.cpp ----

void load_pram();
void save_pram();
