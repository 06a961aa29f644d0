// The input queue between the front end and the tick work: the host's order
// kept, presses dropped and counted when it is full while every release
// still fits, what the Macintosh holds released when delivery stops, and
// nothing taken while it is off; and a text typed through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "macservices/host_input.h"
#include "macservices/macservices.h"

namespace {

constexpr int shift = 0x4B, a_key = 0x3C, s_key = 0x3D, escape = 0x01;

std::vector<input_event> take_all() {
    std::vector<input_event> out;
    input_event e[input_queue_size];
    for (int n; (n = take_input_events(e, input_queue_size)) > 0;)
        out.insert(out.end(), e, e + n);
    return out;
}

input_event key(int k, bool down) {
    return {uint8_t(k), down};
}

class HostInput : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_host_input();
        set_input_delivery(true);
    }
    void TearDown() override { reset_host_input(); }
};

TEST_F(HostInput, TransitionsComeOutInTheHostsOrder) {
    host_key_transition(shift, true);
    host_key_transition(a_key, true);
    host_button_transition(true);
    host_key_transition(a_key, false);
    host_button_transition(false);
    host_key_transition(a_key, true);
    host_key_transition(a_key, false);
    host_key_transition(shift, false);
    EXPECT_EQ(take_all(), (std::vector{key(shift, true), key(a_key, true), key(input_button, true),
                                       key(a_key, false), key(input_button, false),
                                       key(a_key, true), key(a_key, false), key(shift, false)}));
}

TEST_F(HostInput, TakingIsBoundedAndKeepsTheRestInOrder) {
    for (int k = 0; k < 5; k++)
        host_key_transition(a_key + k, true);
    input_event e[8];
    ASSERT_EQ(take_input_events(e, 3), 3);
    EXPECT_EQ(e[2], key(a_key + 2, true));
    ASSERT_EQ(take_input_events(e, 8), 2);
    EXPECT_EQ(e[0], key(a_key + 3, true));
    EXPECT_EQ(take_input_events(e, 8), 0);
}

// Releases without a press that went through, and presses of a key already
// down, are no transitions for the Macintosh.
TEST_F(HostInput, OnlyTransitionsOfWhatTheMacintoshWasSentCount) {
    host_key_transition(a_key, false);
    host_button_transition(false);
    host_key_transition(a_key, true);
    host_key_transition(a_key, true);
    host_button_transition(true);
    host_button_transition(true);
    host_key_transition(-1, true);
    host_key_transition(128, true);
    EXPECT_EQ(take_all(), (std::vector{key(a_key, true), key(input_button, true)}));
}

TEST_F(HostInput, AFullQueueDropsTheNewestPressesCountsThemAndStillTakesReleases) {
    testing::internal::CaptureStderr();
    // Quick taps with nobody taking them: 128 fit, the rest are dropped
    // with their releases.
    for (int i = 0; i < 200; i++) {
        host_key_transition(a_key, true);
        host_key_transition(a_key, false);
    }
    EXPECT_EQ(input_presses_dropped(), 72u);
    // Held keys keep their releases' room however full the queue gets.
    input_event e[6];
    ASSERT_EQ(take_input_events(e, 6), 6);
    host_key_transition(shift, true);
    host_key_transition(s_key, true);
    host_button_transition(true);
    host_key_transition(a_key, true); // no room left beside the three releases
    EXPECT_EQ(input_presses_dropped(), 73u);
    host_key_transition(s_key, false);
    host_key_transition(shift, false);
    host_button_transition(false);
    const std::string said = testing::internal::GetCapturedStderr();

    const std::vector<input_event> all = take_all();
    ASSERT_EQ(all.size(), 256u);
    for (size_t i = 0; i < 250; i++)
        ASSERT_EQ(all[i], key(a_key, i % 2 == 0)) << i;
    EXPECT_EQ(std::vector(all.end() - 6, all.end()),
              (std::vector{key(shift, true), key(s_key, true), key(input_button, true),
                           key(s_key, false), key(shift, false), key(input_button, false)}));
    // Said once, however many.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    host_key_transition(a_key, true);
    EXPECT_EQ(take_all(), std::vector{key(a_key, true)}) << "room again once taken";
}

TEST_F(HostInput, StoppingDeliveryReleasesWhatIsHeldAndDropsWhatFollows) {
    host_key_transition(shift, true);
    host_key_transition(a_key, true);
    host_button_transition(true);
    EXPECT_EQ(take_all().size(), 3u);
    set_input_delivery(false);
    EXPECT_EQ(take_all(),
              (std::vector{key(a_key, false), key(shift, false), key(input_button, false)}))
        << "every held key, then the button";
    // Nothing from while it is off, not even the releases of the keys now up
    // in the Macintosh.
    host_key_transition(s_key, true);
    host_key_transition(s_key, false);
    host_key_transition(shift, false);
    host_button_transition(true);
    set_input_delivery(false);
    EXPECT_TRUE(take_all().empty());
    // Back: only new transitions count. A is still held on the host; its
    // release is not the Macintosh's.
    set_input_delivery(true);
    host_key_transition(a_key, false);
    host_key_transition(s_key, true);
    EXPECT_EQ(take_all(), std::vector{key(s_key, true)});
}

TEST_F(HostInput, TheUsLayoutTypesPrintableAsciiReturnAndTab) {
    const struct {
        char32_t c;
        uint8_t adb;
        bool shift;
    } cases[] = {{'a', 0x00, false},  {'A', 0x00, true},  {'z', 0x06, false},  {'0', 0x1D, false},
                 {')', 0x1D, true},   {'9', 0x19, false}, {'(', 0x19, true},   {' ', 0x31, false},
                 {'-', 0x1B, false},  {'_', 0x1B, true},  {'=', 0x18, false},  {'+', 0x18, true},
                 {'[', 0x21, false},  {'{', 0x21, true},  {']', 0x1E, false},  {'}', 0x1E, true},
                 {';', 0x29, false},  {':', 0x29, true},  {'\'', 0x27, false}, {'"', 0x27, true},
                 {',', 0x2B, false},  {'<', 0x2B, true},  {'.', 0x2F, false},  {'>', 0x2F, true},
                 {'/', 0x2C, false},  {'?', 0x2C, true},  {'\\', 0x2A, false}, {'|', 0x2A, true},
                 {'`', 0x32, false},  {'~', 0x32, true},  {'@', 0x13, true},   {'^', 0x16, true},
                 {'\n', 0x24, false}, {'\t', 0x30, false}};
    for (const auto &c : cases) {
        int k = -1;
        bool shifted = !c.shift;
        ASSERT_TRUE(keystroke_for(c.c, k, shifted)) << char(c.c);
        ASSERT_GE(k, 0);
        EXPECT_EQ(key_map[k], c.adb) << char(c.c);
        EXPECT_EQ(shifted, c.shift) << char(c.c);
    }
    // Every printable character has a key, and the letters are those of the
    // key of their name.
    for (char32_t c = 0x20; c <= 0x7E; c++) {
        int k;
        bool shifted;
        EXPECT_TRUE(keystroke_for(c, k, shifted)) << char(c);
    }
    int k;
    bool shifted;
    for (char32_t c : {char32_t(0x7F), char32_t(0x1B), char32_t(0xE9), char32_t(0x20AC)})
        EXPECT_FALSE(keystroke_for(c, k, shifted)) << unsigned(c);
}

// One character a tick once the queue is empty, with Shift around it where
// it needs Shift; the keyboard is the text's while it types.
TEST_F(HostInput, ATextIsTypedACharacterATickWhenTheQueueIsEmpty) {
    host_key_transition(shift, true); // as when Ctrl+Shift+V asked for it
    take_all();
    int skipped = -1;
    ASSERT_TRUE(begin_typing("aB\r\n", skipped));
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(characters_to_type(), 3);
    EXPECT_TRUE(typing());
    EXPECT_EQ(take_all(), std::vector{key(shift, false)}) << "what the user held comes up";

    host_key_transition(s_key, true); // the user's keys wait
    feed_typing();
    feed_typing(); // not taken yet: nothing more
    EXPECT_EQ(take_all(), (std::vector{key(a_key, true), key(a_key, false)}));
    feed_typing();
    const int b = 0x50;
    EXPECT_EQ(take_all(),
              (std::vector{key(shift, true), key(b, true), key(b, false), key(shift, false)}));
    EXPECT_EQ(characters_typed(), 2);
    feed_typing();
    EXPECT_EQ(take_all(), (std::vector{key(0x47, true), key(0x47, false)})) << "CR LF: one Return";
    EXPECT_FALSE(typing());
    EXPECT_EQ(characters_typed(), 3);
    feed_typing();
    EXPECT_TRUE(take_all().empty());
}

TEST_F(HostInput, UntypableCharactersAreSkippedAndCounted) {
    int skipped = 0;
    // é (2 bytes), € (3 bytes), a stray continuation byte, a control
    // character: four skipped; "a", "b" typed.
    ASSERT_TRUE(begin_typing("a\xC3\xA9\xE2\x82\xAC\x80\x07"
                             "b",
                             skipped));
    EXPECT_EQ(skipped, 4);
    EXPECT_EQ(characters_to_type(), 2);
    ASSERT_TRUE(begin_typing("", skipped) == false) << "a second text while one types";
    stop_typing();
    EXPECT_FALSE(typing());
    ASSERT_TRUE(begin_typing("\xF0\x9F\x98\x80", skipped));
    EXPECT_EQ(skipped, 1);
    EXPECT_FALSE(typing()) << "nothing to type";
}

TEST_F(HostInput, TypingKeepsGoingWhileTheHostsInputDoesNotReachTheMacintosh) {
    set_input_delivery(false); // the pointer on the Edit menu
    int skipped;
    ASSERT_TRUE(begin_typing("s", skipped));
    feed_typing();
    EXPECT_EQ(take_all(), (std::vector{key(s_key, true), key(s_key, false)}));
    host_key_transition(escape, true);
    EXPECT_TRUE(take_all().empty());
}

} // namespace
