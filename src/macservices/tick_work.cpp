// The 60 Hz service behind hostcall 0: the mouse position straight into low
// memory, button and key changes as ADB Talk-register-0 replies handed to
// the Macintosh's own ADB service routines, the floppy insertion poll and
// the tick counter.
#include "cpu/newcpu.h"
#include "disk/drivers.h"
#include "macservices/host_input.h"
#include "macservices/macservices.h"
#include "memory/guest_abi.h"
#include "memory/memory.h"

// Host raw key codes to ADB key codes. Several host keys share a Macintosh
// code (both shifts, both options ...); each still sends its own press and
// release.
// clang-format off
const uint8_t key_map[128] = {
    0xFF, 0x35, 0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B,
    0x71, 0x0A, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19, 0x1D, 0x1B, 0x18, 0x33, 0x72,
    0x73, 0x74, 0x47, 0x4B, 0x43, 0x4E, 0x30, 0x0C, 0x0D, 0x0E, 0x0F, 0x11, 0x10, 0x20, 0x22, 0x1F,
    0x23, 0x21, 0x1E, 0x2A, 0x75, 0x77, 0x79, 0x59, 0x5B, 0x5C, 0x45, 0x39, 0x00, 0x01, 0x02, 0x03,
    0x05, 0x04, 0x26, 0x28, 0x25, 0x29, 0x27, 0x24, 0x56, 0x57, 0x58, 0x38, 0x06, 0x07, 0x08, 0x09,
    0x0B, 0x2D, 0x2E, 0x2B, 0x2F, 0x2C, 0x38, 0x3E, 0x53, 0x54, 0x55, 0x4C, 0x36, 0x37, 0x31, 0x37,
    0x36, 0x3B, 0x3D, 0x3C, 0x52, 0x41, 0x3A, 0x3A, 0x32, 0x32, 0x51, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
// clang-format on

uint8_t prev_key_states[16];
int32_t prev_mouse_button;

void reset_tick_work() {
    std::memset(prev_key_states, 0, sizeof prev_key_states);
    prev_mouse_button = 0;
}

namespace {

// Macintosh low memory.
constexpr uint32_t ticks_address = LM_TICKS;
constexpr uint32_t mouse_v_address = LM_MOUSE_V;
constexpr uint32_t mouse_h_address = LM_MOUSE_H;
constexpr uint32_t cursor_flag_1 = 0x8CE;
constexpr uint32_t cursor_flag_2 = 0x8D2;
constexpr uint32_t adb_base_address = LM_ADB_BASE;

// The reply buffer in the scratch area: a count byte and the data bytes.
constexpr uint32_t adb_reply = GUEST_ADB_REPLY_ADDRESS;

// Offsets of the keyboard's and the mouse's entries in the ADB device table
// that the Macintosh's ADB start-up fills.
constexpr uint32_t keyboard_entry = 0x04;
constexpr uint32_t mouse_entry = 0x10;

// The service routine and data area of the device whose ADB device table
// entry is at `entry`. A table that is not set up yet (a base with bit 31
// set, or no routine) has no device to report to.
struct adb_device {
    uint32_t routine, data;
};

bool find_device(uint32_t entry, adb_device &device) {
    const uint32_t base = read_long(adb_base_address);
    if (base & 0x80000000) return false;
    device.routine = read_long(base + entry);
    if (device.routine == 0) return false;
    device.data = read_long(base + entry + 4);
    return true;
}

// Runs the routine on the reply in the buffer, as the Macintosh's ADB
// manager does after a Talk register 0 to the device's address.
void call_service_routine(const adb_device &device, uint8_t reg3_hi) {
    areg(0) = adb_reply;
    areg(1) = device.routine;
    areg(2) = device.data;
    dreg(0) = uint32_t(reg3_hi) << 4 | 0x0C;
    call_68k(device.routine);
}

// Mouse register 0 with no motion: bit 7 of the first data byte is the
// button, 0 while it is down. Handler 4 (the extended mouse protocol) has
// a third data byte.
void report_button(bool down) {
    adb_device mouse;
    if (!find_device(mouse_entry, mouse)) return;
    const bool extended = adb_state.mouse_handler == 4;
    write_byte(adb_reply, extended ? 3 : 2);
    write_byte(adb_reply + 1, down ? 0x00 : 0x80);
    write_byte(adb_reply + 2, 0x80);
    if (extended) write_byte(adb_reply + 3, 0x88);
    call_service_routine(mouse, adb_state.mouse_reg3_hi);
}

// Keyboard register 0: the key transition (bit 7 set for a release) and
// 0xFF for no second key.
void report_key(uint8_t code) {
    adb_device keyboard;
    if (!find_device(keyboard_entry, keyboard)) return;
    write_byte(adb_reply, 2);
    write_byte(adb_reply + 1, code);
    write_byte(adb_reply + 2, 0xFF);
    call_service_routine(keyboard, adb_state.kbd_reg3_hi);
}

// The Macintosh's view of the keys and the button moves on with every
// transition, reported or not.
void report(const input_event &e) {
    if (e.key == input_button) {
        report_button(e.down);
        prev_mouse_button = e.down;
        return;
    }
    const int k = e.key & 0x7F;
    const uint8_t bit = uint8_t(0x80 >> (k % 8));
    report_key(e.down ? key_map[k] : uint8_t(key_map[k] | 0x80));
    if (e.down)
        prev_key_states[k / 8] |= bit;
    else
        prev_key_states[k / 8] &= uint8_t(~bit);
}

} // namespace

void tick_work() {
    note_mac_system_running(read_long(LM_WARM_START) == GUEST_WARM_START_MARKER);
    // The Macintosh's own mouse tracking is bypassed: the ADB mouse never
    // reports motion, the position is written where the system reads it.
    write_word(mouse_h_address, uint32_t(mouse_x.load(std::memory_order_relaxed)) & 0xFFFF);
    write_word(mouse_v_address, uint32_t(mouse_y.load(std::memory_order_relaxed)) & 0xFFFF);
    write_byte(cursor_flag_1, 0);
    write_byte(cursor_flag_2, 0);

    // Each transition as its own reply, in the host's order, as many as the
    // Macintosh's ADB code takes in a tick; the rest wait for the next one.
    // What the host adds while these run belongs to the next tick too. A
    // transition that cannot be reported is lost, not retried.
    input_event events[input_events_per_tick];
    const int n = take_input_events(events, input_events_per_tick);
    for (int i = 0; i < n; i++)
        report(events[i]);

    if (disk_inserted.exchange(0) != 0) {
        check_floppy_insert(1);
        check_floppy_insert(2);
    }
    mount_inserted_images();

    write_long(ticks_address, read_long(ticks_address) + 1);
}
