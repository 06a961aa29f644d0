// The Macintosh services: host calls and calls into 68000 code, the VIA and
// the tick work, parameter RAM and the clock.
#pragma once

#include <cstdint>

// ---- hostcalls.cpp: host calls and calls into 68000 code ----

// hostcall is the word 0xFF0D followed by a selector; hostret (0xFF0E) ends a
// 68000 routine that native code called. Both are F-line words that the
// illegal-instruction path recognises.
constexpr uint16_t hostcall_opcode = 0xFF0D;
constexpr uint16_t hostret_opcode = 0xFF0E;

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

// Installs the machine's host-call dispatcher, interrupt level and reset hook
// into the CPU core.
void install_machine_hooks();

// Runs the service of a selector; a selector above HC_BREAKPOINT ends the
// process at once with status 1.
void hostcall_dispatch(uint16_t selector);

// Runs the 68000 subroutine at addr until its RTS, nested inside the current
// host call, and returns D0. Only the PC is restored: the registers are what
// the subroutine left.
uint32_t call_68k(uint32_t addr);

// Runs a Macintosh OS trap through the ROM's trap dispatcher, as call_68k.
uint32_t call_68k_trap(uint16_t trap_word);

// The services behind the selectors (each with its subsystem; those not
// written yet do nothing). Selectors 10..17 return the driver's result code.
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
int32_t sony_open();
int32_t sony_prime();
int32_t sony_control();
int32_t sony_status();
int32_t file_open();
int32_t file_prime();
int32_t file_control();
int32_t file_status();

// ---- via.cpp ----

int via_interrupt_level();
void via_raise_60hz();
void via_raise_1hz();
void reset_hook();

// ---- pram.cpp ----

void load_pram();
void save_pram();
