// The two VIA registers the Macintosh's interrupt code needs (flags and
// enables), and the writes to ports A and B that drive the sound lines.
// Everything else a VIA does is not emulated: the rest of its bank reads 0
// and drops writes.
#include "macservices/via.h"

#include "macservices/sound.h"

#include "cpu/registers.h"
#include "macservices/macservices.h"
#include "memory/memory.h"

std::atomic<uint8_t> via_ifr, via_ier;
mem_bank via_bank;
via_port via_port_a, via_port_b;

namespace {

constexpr uint8_t via_any_flag = 0x80;
constexpr uint8_t via_1hz_flag = 0x01;
constexpr uint8_t via_60hz_flag = 0x02;

// The whole 32-bit address is compared: a mirror with a non-zero top byte
// does not reach the registers.
uint8_t via_register(uint32_t addr) {
    if (addr == via_ifr_address) return via_ifr.load();
    if (addr == via_ier_address) return uint8_t(via_ier.load() | 0x80);
    return 0;
}

// Port A carries the sound buffer's page and the volume, port B the sound's
// off line; the sound device takes their levels.
void ports_changed() {
    sound_port_a.store(via_port_lines(via_port_a), std::memory_order_relaxed);
    sound_port_b.store(via_port_lines(via_port_b), std::memory_order_relaxed);
}

// Register 1 writes port A's output register as register 15 does (with the
// handshake the Macintosh does not wire).
bool set_port_register(uint32_t addr, uint8_t v) {
    switch (addr) {
    case via_port_a_address:
    case via_port_a_handshake_address: via_port_a.output = v; break;
    case via_ddr_a_address: via_port_a.direction = v; break;
    case via_port_b_address: via_port_b.output = v; break;
    case via_ddr_b_address: via_port_b.direction = v; break;
    default: return false;
    }
    ports_changed();
    return true;
}

void via_set_register(uint32_t addr, uint32_t value) {
    const uint8_t v = uint8_t(value);
    if (set_port_register(addr, v)) return;
    if (addr == via_ifr_address) {
        via_ifr.fetch_and(uint8_t(~v)); // a 1 bit clears that flag
    } else if (addr == via_ier_address) {
        // Bit 7 says whether the other ones set bits are enables or
        // disables. Enabling a source that is already flagged asks for no
        // interrupt check of its own: the CPU looks at the level at the
        // source's next raise, or when its mask changes.
        if (v & 0x80) {
            via_ier.fetch_or(v & 0x7F);
        } else {
            via_ier.fetch_and(uint8_t(~v));
        }
    }
}

// The registers answer on one byte lane: a word access at a is the byte
// access at a+1, a long one the byte access at a+3.
uint32_t via_read_byte(uint32_t addr) {
    return via_register(addr);
}
uint32_t via_read_word(uint32_t addr) {
    return via_register(addr + 1);
}
uint32_t via_read_long(uint32_t addr) {
    return via_register(addr + 3);
}
void via_write_byte(uint32_t addr, uint32_t v) {
    via_set_register(addr, v);
}
void via_write_word(uint32_t addr, uint32_t v) {
    via_set_register(addr + 1, v);
}
void via_write_long(uint32_t addr, uint32_t v) {
    via_set_register(addr + 3, v);
}
// Reading the registers has no side effect, so the debugger may see them.
uint8_t via_peek(uint32_t addr) {
    return via_register(addr);
}

void via_raise(uint8_t source) {
    via_ifr.fetch_or(uint8_t(source | via_any_flag));
    if (via_ier.load() & source) spcflags_signal(SPC_IRQ_CHECK);
}

} // namespace

void init_via() {
    // Fetches, translation and range checks as on unmapped addresses.
    via_bank = unmapped_bank;
    via_bank.read_long = via_read_long;
    via_bank.read_word = via_read_word;
    via_bank.read_byte = via_read_byte;
    via_bank.write_long = via_write_long;
    via_bank.write_word = via_write_word;
    via_bank.write_byte = via_write_byte;
    via_bank.peek = via_peek;
    map_banks(via_bank, 0xEF, 1);
}

void reset_via() {
    via_ifr = 0;
    via_ier = 0;
    via_port_a = {};
    via_port_b = {};
    ports_changed();
}

int via_interrupt_level() {
    return (via_ifr.load() & via_ier.load()) ? 1 : -1;
}

void via_raise_60hz() {
    via_raise(via_60hz_flag);
}

void via_raise_1hz() {
    via_raise(via_1hz_flag);
}
