// The 60 Hz tick work with the Macintosh's ADB service routines played by a
// 68000 routine in RAM that records what each call hands it; the host's
// transitions go in through the input queue as the front end puts them.
#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace {

constexpr uint32_t adb_base = 0x5000;
constexpr uint32_t recorder = 0x4000;
constexpr uint32_t kbd_data = 0x5100;
constexpr uint32_t mouse_data = 0x5200;
constexpr uint32_t reply = 0x600002;

// Talk register 0 at the devices' default addresses: keyboard 2, mouse 3.
constexpr uint32_t kbd_talk0 = 0x62C;
constexpr uint32_t mouse_talk0 = 0x63C;

// A test selector run by the recorder before it records: it presses a key
// on the host side while the tick work is busy.
constexpr uint16_t SEL_HOST_PRESSES = 0x7001;
int host_key_to_press = -1;

void set_host_key(int k, bool down) {
    host_key_transition(k, down);
}

void test_hostcall(uint16_t selector) {
    if (selector != SEL_HOST_PRESSES) return hostcall_dispatch(selector);
    if (host_key_to_press >= 0) set_host_key(host_key_to_press, true);
    host_key_to_press = -1;
}

call_record key_call(uint8_t code) {
    return {reply, recorder, kbd_data, kbd_talk0, {2, code, 0xFF, 0}};
}

class TickWork : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        cpu_hooks.hostcall = test_hostcall;
        reset_host_input();
        set_input_delivery(true);
        adb_state = adb_defaults;
        host_key_to_press = -1;
        poke_words(recorder - 4, {0xFF0D, SEL_HOST_PRESSES});
        install_recorder(recorder);
        set_device_table(adb_base, recorder, recorder);
    }

    static void set_device_table(uint32_t base, uint32_t kbd_routine, uint32_t mouse_routine) {
        write_long(0xCF8, base);
        write_long(adb_base + 4, kbd_routine);
        write_long(adb_base + 8, kbd_data);
        write_long(adb_base + 0x10, mouse_routine);
        write_long(adb_base + 0x14, mouse_data);
    }

    // One tick, and the calls it made.
    static std::vector<call_record> tick() {
        clear_recorded_calls();
        tick_work();
        return recorded_calls();
    }
};

TEST_F(TickWork, MousePositionCursorFlagsAndTicks) {
    write_long(0x16A, 41);
    write_byte(0x8CE, 0xFF);
    write_byte(0x8D2, 0xFF);
    mouse_x = 0x12345; // only the low 16 bits reach the Macintosh
    mouse_y = -1;
    EXPECT_TRUE(tick().empty());
    EXPECT_EQ(read_word(0x832), 0x2345u);
    EXPECT_EQ(read_word(0x830), 0xFFFFu);
    EXPECT_EQ(read_byte(0x8CE), 0u);
    EXPECT_EQ(read_byte(0x8D2), 0u);
    EXPECT_EQ(read_long(0x16A), 42u);
    tick();
    tick();
    EXPECT_EQ(read_long(0x16A), 44u);
    EXPECT_EQ(current_pc(), caller_pc);
}

TEST_F(TickWork, OneCallPerTransitionInTheHostsOrder) {
    for (int k : {0x7F, 0x3B, 0x01}) // unmapped, Caps Lock, Escape
        set_host_key(k, true);
    EXPECT_EQ(tick(), (std::vector{key_call(0xFF), key_call(0x39), key_call(0x35)}));
    EXPECT_TRUE(tick().empty());
    set_host_key(0x3B, false);
    set_host_key(0x01, false);
    EXPECT_EQ(tick(), (std::vector{key_call(0xB9), key_call(0xB5)}));
    set_host_key(0x7F, false);
    EXPECT_EQ(tick(), (std::vector{key_call(0xFF)})); // released unmapped: still 0xFF
}

// Nothing merged: a quick tap, twice within a tick, is two presses and two
// releases; Shift pressed before a letter is reported before it.
TEST_F(TickWork, TransitionsWithinOneTickAreEachReportedInOrder) {
    const int shift = 0x4B, k = 0x43;
    for (int i = 0; i < 2; i++) {
        set_host_key(k, true);
        set_host_key(k, false);
    }
    EXPECT_EQ(tick(),
              (std::vector{key_call(0x28), key_call(0xA8), key_call(0x28), key_call(0xA8)}));
    set_host_key(shift, true);
    set_host_key(k, true);
    set_host_key(k, false);
    set_host_key(shift, false);
    EXPECT_EQ(tick(),
              (std::vector{key_call(0x38), key_call(0x28), key_call(0xA8), key_call(0xB8)}));
}

// The rest wait for the next tick, in order.
TEST_F(TickWork, ATickReportsAtMostItsShareAndKeepsTheRest) {
    std::vector<call_record> all;
    for (int k = 0x3C; k < 0x3C + 10; k++) { // A S D F G H J K L ;
        set_host_key(k, true);
        set_host_key(k, false);
        all.push_back(key_call(key_map[k]));
        all.push_back(key_call(uint8_t(key_map[k] | 0x80)));
    }
    std::vector<call_record> got;
    for (int t = 0; t < 3; t++) {
        const std::vector<call_record> calls = tick();
        EXPECT_EQ(calls.size(),
                  t < 2 ? size_t(input_events_per_tick) : 20u - 2 * input_events_per_tick);
        got.insert(got.end(), calls.begin(), calls.end());
    }
    EXPECT_EQ(got, all);
    EXPECT_TRUE(tick().empty());
}

TEST_F(TickWork, BothKeysOfASharedMacintoshCodeSendTheirOwnTransitions) {
    set_host_key(0x4B, true);
    EXPECT_EQ(tick(), (std::vector{key_call(0x38)}));
    set_host_key(0x56, true);
    EXPECT_EQ(tick(), (std::vector{key_call(0x38)}));
    set_host_key(0x4B, false);
    EXPECT_EQ(tick(), (std::vector{key_call(0xB8)}));
}

TEST_F(TickWork, KeyboardAtAMovedAddressIsTalkedToThere) {
    adb_state.kbd_reg3_hi = 0x67;
    set_host_key(0x01, true);
    const auto calls = tick();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].d0, 0x67Cu);
}

struct button_case {
    const char *name;
    uint8_t handler, reg3_hi;
    std::vector<uint8_t> bytes;
    uint32_t d0;
};

TEST_F(TickWork, ButtonReplies) {
    const button_case cases[] = {
        {"press", 1, 0x63, {2, 0x00, 0x80, 0}, mouse_talk0},
        {"press with handler 2", 2, 0x63, {2, 0x00, 0x80, 0}, mouse_talk0},
        {"press with handler 4", 4, 0x63, {3, 0x00, 0x80, 0x88}, mouse_talk0},
        {"press at a moved address", 1, 0x69, {2, 0x00, 0x80, 0}, 0x69C},
    };
    for (const button_case &c : cases) {
        SCOPED_TRACE(c.name);
        adb_state.mouse_handler = c.handler;
        adb_state.mouse_reg3_hi = c.reg3_hi;
        write_long(reply, 0);
        host_button_transition(true);
        EXPECT_EQ(tick(), (std::vector<call_record>{{reply, recorder, mouse_data, c.d0, c.bytes}}));
        EXPECT_EQ(prev_mouse_button, 1);
        EXPECT_TRUE(tick().empty());
        host_button_transition(false);
        auto release = c.bytes;
        release[1] = 0x80;
        EXPECT_EQ(tick(), (std::vector<call_record>{{reply, recorder, mouse_data, c.d0, release}}));
    }
}

struct drop_case {
    const char *name;
    uint32_t base, kbd_routine, mouse_routine;
};

// The transition is lost, not retried: what the Macintosh is taken to hold
// moves on anyway.
TEST_F(TickWork, ChangesThatCannotBeReportedAreDropped) {
    const drop_case cases[] = {
        {"ADB base with bit 31 set", 0x80000000, recorder, recorder},
        {"ADB base far above", 0xFFFFFFFF, recorder, recorder},
        {"no service routines", adb_base, 0, 0},
    };
    for (const drop_case &c : cases) {
        SCOPED_TRACE(c.name);
        set_device_table(c.base, c.kbd_routine, c.mouse_routine);
        set_host_key(0x01, true);
        host_button_transition(true);
        EXPECT_TRUE(tick().empty());
        EXPECT_EQ(prev_key_states[0], 0x40);
        EXPECT_EQ(prev_mouse_button, 1);
        set_device_table(adb_base, recorder, recorder);
        EXPECT_TRUE(tick().empty());
        set_host_key(0x01, false);
        host_button_transition(false);
        EXPECT_EQ(tick().size(), 2u);
        EXPECT_EQ(prev_key_states[0], 0);
    }
}

TEST_F(TickWork, ButtonAndKeysInTheHostsOrder) {
    set_host_key(0x01, true);
    host_button_transition(true);
    host_button_transition(false);
    set_host_key(0x01, false);
    const auto calls = tick();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], key_call(0x35));
    EXPECT_EQ(calls[1].a2, mouse_data);
    EXPECT_EQ(calls[1].bytes[1], 0x00) << "a click shorter than a tick: the press";
    EXPECT_EQ(calls[2].a2, mouse_data);
    EXPECT_EQ(calls[2].bytes[1], 0x80) << "then the release";
    EXPECT_EQ(calls[3], key_call(0xB5));
}

// What the host adds while a tick runs belongs to the next tick.
TEST_F(TickWork, ChangeDuringATickIsReportedOnTheNext) {
    write_long(adb_base + 4, recorder - 4); // the routine starts with the host's press
    set_host_key(0x01, true);
    host_key_to_press = 0x02;
    call_record escape = key_call(0x35), f1 = key_call(0x7A);
    escape.a1 = f1.a1 = recorder - 4;
    EXPECT_EQ(tick(), (std::vector{escape}));
    EXPECT_EQ(tick(), (std::vector{f1}));
}

// The front end asks this, not the Macintosh's memory, whether to send it
// input.
TEST_F(TickWork, SaysWhetherTheMacintoshSystemRuns) {
    EXPECT_FALSE(mac_system_running());
    write_long(0xCFC, 0x574C5343); // 'WLSC'
    EXPECT_FALSE(mac_system_running()) << "not before a tick has seen it";
    tick();
    EXPECT_TRUE(mac_system_running());
    reset_hook();
    EXPECT_FALSE(mac_system_running()) << "a reset ends it at once";
    write_long(0xCFC, 0x574C5342);
    tick();
    EXPECT_FALSE(mac_system_running());
}

TEST_F(TickWork, FloppyInsertionRequestIsTakenOnce) {
    disk_inserted = 1;
    tick();
    EXPECT_EQ(disk_inserted.load(), 0);
}

// From the ROM's path: hostcall 0 inside 68000 code, which goes on behind it.
TEST_F(TickWork, RunsAsHostcallZero) {
    poke_words(0x1000, {0xFF0D, HC_TICK, 0x7E07, hostret_opcode}); // ...; MOVEQ #7,D7
    set_host_key(0x01, true);
    set_pc(0x1000);
    clear_recorded_calls();
    cpu_run(false);
    EXPECT_EQ(recorded_calls(), (std::vector{key_call(0x35)}));
    EXPECT_EQ(dreg(7), 7u);
    EXPECT_EQ(read_long(0x16A), 1u);
}

} // namespace
