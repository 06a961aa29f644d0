// The VIA, the machine's one emulated device: its interrupt flag and enable
// registers at their Macintosh addresses, the output side of its two ports
// (which drive the sound lines), its bank row, and its interrupt output.
// Everything else a VIA does is not emulated.
#pragma once

#include <atomic>
#include <cstdint>

#include "memory/mac_sound.h"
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

// Ports A and B: what the 68000 wrote to each output register and to each
// data-direction register (a 1 bit makes that line an output). The lines'
// levels go to the sound device at every write; reads of these registers
// give 0, as the rest of the bank does.
constexpr uint32_t via_port_b_address = 0xEFE1FE;           // vBufB, register 0
constexpr uint32_t via_port_a_handshake_address = 0xEFE3FE; // register 1
constexpr uint32_t via_ddr_b_address = 0xEFE5FE;            // vDirB, register 2
constexpr uint32_t via_ddr_a_address = 0xEFE7FE;            // vDirA, register 3
constexpr uint32_t via_port_a_address = 0xEFFFFE;           // vBufA, register 15
struct via_port {
    uint8_t output;    // the output register
    uint8_t direction; // the data-direction register
};
extern via_port via_port_a, via_port_b;
// A line's level: the output register's bit where the line is an output;
// an input line, which nothing on the board drives, floats high.
inline uint8_t via_port_lines(const via_port &p) {
    return uint8_t((p.output & p.direction) | ~p.direction);
}

// Maps the VIA's register row over its bank (after init_memory).
void init_via();
// Power-on state: no source flagged, none enabled, both ports' registers 0
// (every line an input). The RESET instruction does not reach it: the
// Macintosh's RESET line leaves the VIA's registers as they are.
void reset_via();

// The VIA's interrupt output: 1 while an enabled source is flagged, else -1
// (none). machine_interrupt_level combines it with the other devices'.
int via_interrupt_level();

// From the front end's frame work: record the source, and have the CPU look
// at its interrupt level when the source is enabled.
void via_raise_60hz();
void via_raise_1hz();
