// The emulated ADB keyboard and mouse behind hostcall 1: every command of
// the Macintosh's ADB manager completes at once, without bus timing. They
// answer only enquiries and configuration (addresses, handler ids, the
// keyboard's register 2, the mouse's identification); key and button events
// reach the Macintosh through the tick work.
#include <initializer_list>

#include "cpu/registers.h"
#include "macservices/host_input.h"
#include "macservices/macservices.h"
#include "memory/memory.h"

adb_device_state adb_state = adb_defaults;

namespace {

enum : uint8_t { ADB_LISTEN = 2, ADB_TALK = 3 };

// Bits 0..3 of a register-3 high byte hold the device's ADB address.
uint8_t device_address(uint8_t reg3_hi) {
    return reg3_hi & 0x0F;
}

// As the Macintosh has been told: its register 2 agrees with its key events.
bool key_down(int host_key) {
    return prev_key_states[host_key / 8] & (0x80 >> (host_key % 8));
}

// A fresh low nibble for every Talk register 3, as a device's random address
// field would be; never seeded, any 4-bit source does.
uint8_t random_nibble() {
    static uint32_t state = 0x2545F491;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return uint8_t(state >> 28);
}

void put_reply(uint32_t buffer, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t b : bytes)
        write_byte(buffer++, b);
}

// Listen register 3 with handler id 0xFE moves the device to a new address;
// id 0 sets the address and the enable bits.
bool change_reg3(uint8_t &reg3_hi, uint8_t handler, uint8_t data) {
    if (handler == 0xFE) {
        reg3_hi = uint8_t((reg3_hi & 0xF0) | (data & 0x0F));
    } else if (handler == 0) {
        reg3_hi = uint8_t((reg3_hi & 0xD0) | (data & 0x2F));
    } else {
        return false;
    }
    return true;
}

void mouse_command(uint8_t kind, uint8_t reg, uint32_t buffer) {
    auto &a = adb_state;
    if (kind == ADB_LISTEN && reg == 3) {
        const uint8_t h = uint8_t(read_byte(buffer + 2));
        if (change_reg3(a.mouse_reg3_hi, h, uint8_t(read_byte(buffer + 1)))) return;
        if (h == 1 || h == 2 || h == 4) a.mouse_handler = h;
    } else if (kind == ADB_TALK && reg == 1) {
        // "appl", 300 counts per inch, class 1, 3 buttons.
        put_reply(buffer, {8, 0x61, 0x70, 0x70, 0x6C, 0x01, 0x2C, 0x01, 0x03});
    } else if (kind == ADB_TALK && reg == 3) {
        put_reply(buffer,
                  {2, uint8_t(random_nibble() | (a.mouse_reg3_hi & 0xF0)), a.mouse_handler});
    } else if (kind == ADB_TALK) {
        write_byte(buffer, 0); // motion and button come from the tick work
    }
}

// Register 2: the modifier keys the keyboard reports there always read as
// released (they reach the Macintosh as key events); Caps Lock, forward
// delete and two more keys read from the host, the low three bits echo the
// indicator lights last written.
void keyboard_talk_reg2(uint32_t buffer) {
    uint8_t hi = 0xFF;
    uint8_t lo = adb_state.kbd_reg2_lo | 0xF8;
    if (key_down(0x3B)) hi &= ~0x20; // Caps Lock
    if (key_down(0x34)) hi &= ~0x40; // forward delete
    if (key_down(0x0F)) lo &= ~0x40;
    if (key_down(0x22)) lo &= ~0x80; // Clear
    put_reply(buffer, {2, hi, lo});
}

void keyboard_command(uint8_t kind, uint8_t reg, uint32_t buffer) {
    auto &a = adb_state;
    if (kind == ADB_LISTEN && reg == 2) {
        a.kbd_reg2_lo = uint8_t(read_byte(buffer + 2));
    } else if (kind == ADB_LISTEN && reg == 3) {
        // Its handler id stays 5 whatever is asked.
        change_reg3(a.kbd_reg3_hi, uint8_t(read_byte(buffer + 2)), uint8_t(read_byte(buffer + 1)));
    } else if (kind == ADB_TALK && reg == 2) {
        keyboard_talk_reg2(buffer);
    } else if (kind == ADB_TALK && reg == 3) {
        put_reply(buffer, {2, uint8_t(random_nibble() | (a.kbd_reg3_hi & 0xF0)), a.kbd_handler});
    } else if (kind == ADB_TALK) {
        write_byte(buffer, 0); // key transitions come from the tick work
    }
}

} // namespace

// The command byte: device address in bits 4..7, command in bits 2..3,
// register in bits 0..1; bits 0..3 all zero is a reset of every device. The
// mouse is asked first, so it answers if both ever share an address.
void adb_op() {
    const uint8_t cmd = uint8_t(dreg(0));
    const uint32_t buffer = read_long(areg(0));
    if ((cmd & 0x0F) == 0) {
        adb_state = adb_defaults;
        return;
    }
    const uint8_t address = cmd >> 4;
    const uint8_t kind = (cmd >> 2) & 3;
    const uint8_t reg = cmd & 3;
    if (address == device_address(adb_state.mouse_reg3_hi)) {
        mouse_command(kind, reg, buffer);
    } else if (address == device_address(adb_state.kbd_reg3_hi)) {
        keyboard_command(kind, reg, buffer);
    } else if (kind == ADB_TALK) {
        write_byte(buffer, 0); // nobody answers
    }
}
