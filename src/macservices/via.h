// The VIA, the machine's one emulated device: its interrupt flag and enable
// registers at their Macintosh addresses, its bank row, and its interrupt
// output. Everything else a VIA does is not emulated.
#pragma once

#include <atomic>
#include <cstdint>

#include "memory/memory.h"

// Interrupt flags: bit 0 the one-second source, bit 1 the 60 Hz source, bit
// 7 set with any of them. Enables: bits 0..6 (bit 7 is never stored). The
// front end's frame work raises flags on its thread while the CPU thread
// clears them, so both change only by atomic read-modify-write.
extern std::atomic<uint8_t> via_ifr, via_ier;

// The VIA's row, mapped at bank 0xEF by init_via: registers 13 and 14 of a
// VIA at 0xEFE1FE with 0x200 bytes between registers.
constexpr uint32_t via_ifr_address = 0xEFFBFE;
constexpr uint32_t via_ier_address = 0xEFFDFE;
extern mem_bank via_bank;

// Maps the VIA's register row over its bank (after init_memory).
void init_via();
// Power-on state: no source flagged, none enabled. The RESET instruction
// does not reach it: the Macintosh's RESET line leaves the VIA's interrupt
// registers as they are.
void reset_via();

// The VIA's interrupt output: 1 while an enabled source is flagged, else -1
// (none). machine_interrupt_level combines it with the other devices'.
int via_interrupt_level();

// From the front end's frame work: record the source, and have the CPU look
// at its interrupt level when the source is enabled.
void via_raise_60hz();
void via_raise_1hz();
