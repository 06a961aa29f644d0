// The Macintosh services: host calls and calls into 68000 code, the VIA and
// the tick work, parameter RAM and the clock.
#pragma once

#include <cstdint>

// ---- hostcalls.cpp ----

// Installs the machine's host-call dispatcher, interrupt level and reset hook
// into the CPU core.
void install_machine_hooks();
void hostcall_dispatch(uint16_t selector);

// ---- via.cpp ----

int via_interrupt_level();
void via_raise_60hz();
void via_raise_1hz();
void reset_hook();

// ---- pram.cpp ----

void load_pram();
void save_pram();
