// The Macintosh services: the host-call dispatcher, the tick work, ADB,
// parameter RAM and the clock, resource patches and driver installation.
// The calls into 68000 code are the CPU's (cpu/newcpu.h); the disk drivers'
// services are declared in disk/drivers.h. The devices are apart: the VIA
// in via.h, their interrupt level in interrupts.h, and the hooks that join
// devices and services to the CPU in machine.h.
#pragma once

#include <cstdint>

#include "memory/guest_abi.h"
#include "memory/memory.h"

// ---- hostcalls.cpp: host calls and calls into 68000 code ----

// Where call_68k and call_68k_trap return to: the first scratch word, which
// holds hostret.
constexpr uint32_t hostret_address = GUEST_HOSTRET_ADDRESS;

// The point in the ROM's A-line trap dispatcher that call_68k_trap enters
// with a frame of its own.
constexpr uint32_t trap_dispatch_entry = GUEST_TRAP_DISPATCH_ADDRESS;

// Runs the service of a selector (memory/guest_abi.h); a selector above
// last_host_call saves
// parameter RAM, closes the disks as the shutdown does and ends the process
// at once (end_after_internal_error).
void hostcall_dispatch(uint16_t selector);

// ---- tick_work.cpp: the 60 Hz service (selector 0) ----

// Host key code to Macintosh ADB key code; 0xFF where there is none.
extern const uint8_t key_map[128];
// The keys and the button as the Macintosh has been told: host key k is down
// when bit 7 - (k mod 8) of byte k / 8 is set.
extern uint8_t prev_key_states[16];
extern int32_t prev_mouse_button;
// Transitions reported in one tick at most. A real ADB keyboard hands over
// two per Talk and the Macintosh polls it about every 11 ms: three or so a
// tick. Eight carry two shifted letters (Shift, key, key, Shift each) or
// four plain ones a tick, faster than anyone types, while the system's
// event queue gets at most four key-downs a tick from them.
constexpr int input_events_per_tick = 8;

void tick_work();
// Nothing reported yet: the next tick reports every key and the button
// that is down then.
void reset_tick_work();

// ---- adb.cpp: the emulated ADB keyboard and mouse (selector 1) ----

struct adb_device_state {
    uint8_t mouse_reg3_hi; // bits 0..3: the mouse's ADB address
    uint8_t mouse_handler;
    uint8_t kbd_reg2_lo; // bits 0..2: the indicator lights
    uint8_t kbd_reg3_hi; // bits 0..3: the keyboard's ADB address
    uint8_t kbd_handler;
};
constexpr adb_device_state adb_defaults = {0x63, 0x01, 0xFF, 0x62, 0x05};
extern adb_device_state adb_state;

void adb_op();

// ---- pram.cpp: parameter RAM and the clock (selectors 2..7) ----

extern uint8_t pram_data[256];

// Seconds from 1 January 1904, the Macintosh's epoch, to 1 January 1970.
constexpr uint32_t mac_epoch_offset = 2082844800;

// Start-up: the file named by pram_path, all zero when it cannot be read.
void load_pram();
// Shutdown: replaces the file as a whole, never half-written; a failure
// leaves the old file and says so in one line on standard error.
void save_pram();

void read_param();
void write_param();
void read_xpram();
void write_xpram();
void read_clock();
void write_clock();

// ---- resources.cpp: system patches and driver installation (8, 9) ----

// 'ptch' and 'lpch' as the Resource Manager compares them.
constexpr uint32_t resource_type_ptch = 0x70746368;
constexpr uint32_t resource_type_lpch = 0x6C706368;

// The ".File" driver's stub in the ROM and its name inside it.
constexpr uint32_t file_driver_address = GUEST_FILE_DRIVER_ADDRESS;
constexpr uint32_t file_driver_name = file_driver_address + GUEST_DRIVER_NAME_OFFSET;

void resource_hook();
void install_drivers();
