// The window's frame work at each tick, on a fake window: the dropped tick
// backlog, the refresh every frame_skip ticks, the Scroll Lock freeze, the
// gates on the input and cursor, the cursor's hot spot, the one-second
// interrupt, the view's mouse and key hooks, and the typing of a paste.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <fstream>
#include <filesystem>
#include <algorithm>
#include <vector>

#include "macservices/host_input.h"
#include "macservices/macservices.h"
#include "macservices/via.h"
#include "memory/mac_sound.h"
#include "memory/memory.h"
#include "memory/memory_fixture.h"
#include "platform/host_window.h"
#include "platform/message_queue.h"
#include "platform/options.h"
#include "shell/emulator.h"
#include "shell/frame_work.h"
#include "shell/front_end.h"
#include "shell/screen_refresh.h"

namespace {

class fake_window : public frame_window {
  public:
    message_queue queue;
    uint32_t modifier_bits = 0;
    bool has_keyboard = true;
    std::vector<std::vector<uint8_t>> cursors_set; // host_arrow_cursor as an empty record
    std::vector<int> blocks_drawn;
    std::vector<uint8_t> bitmap = std::vector<uint8_t>(bitmap_width * bitmap_height);

    int remove_queued(uint32_t code) override { return queue.remove_all(code); }
    uint32_t modifiers() override { return modifier_bits; }
    bool view_has_keyboard() override { return has_keyboard; }
    void set_cursor(const uint8_t record[68]) override {
        cursors_set.push_back(record == host_arrow_cursor
                                  ? std::vector<uint8_t>()
                                  : std::vector<uint8_t>(record, record + 68));
    }
    uint8_t *bitmap_bits() override { return bitmap.data(); }
    void draw_block(int block) override { blocks_drawn.push_back(block); }
};

class FrameWork : public ::testing::Test {
  public:
    // A new window comes with each test, but not with a SetUp called by hand: table cases must
    // clear its recordings themselves.
    fake_window w;
    uint8_t *screen = nullptr;

    void SetUp() override {
        init_memory_once_without_rom();
        reset_emulator_state();
        reset_options();
        screen = xlate(mac_screen_address);
        build_pixel_table();
    }
    void TearDown() override { reset_host_input(); }
    // As the tick work finds it.
    void system_started() {
        write_long(warm_start_address, warm_start_marker);
        note_mac_system_running(true);
    }
    // A tick whose screen differs from the last one in block 0.
    void changing_tick(int n) {
        screen[0] = uint8_t(n);
        handle_redraw(w, screen);
    }
    static std::vector<input_event> queued() {
        std::vector<input_event> out;
        input_event e[input_queue_size];
        for (int n; (n = take_input_events(e, input_queue_size)) > 0;)
            out.insert(out.end(), e, e + n);
        return out;
    }
};

TEST_F(FrameWork, BackloggedTicksAreDroppedAndOtherMessagesKept) {
    for (int i = 0; i < 5; i++)
        w.queue.post(MSG_REDRAW);
    w.queue.post(MSG_DEBUGGER);
    // Queued behind the debugger message, to show that the whole queue is searched and not just
    // its front.
    w.queue.post(MSG_REDRAW);
    handle_redraw(w, screen);
    uint32_t code;
    ASSERT_TRUE(w.queue.try_take(code));
    EXPECT_EQ(code, MSG_DEBUGGER);
    EXPECT_FALSE(w.queue.try_take(code));
}

TEST_F(FrameWork, TheScreenIsRefreshedEveryFrameSkipTicksAndAtLeastEveryTick) {
    // Skips of 0 and -5 must behave as 1, a refresh on every tick.
    struct {
        int32_t skip;
        std::vector<int> refreshing_ticks;
    } cases[] = {
        {4, {4, 8, 12}},
        {3, {3, 6, 9, 12}},
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {-5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const auto &c : cases) {
        SetUp();
        w.blocks_drawn.clear();
        frame_skip = c.skip;
        std::vector<int> refreshed;
        for (int tick = 1; tick <= 12; tick++) {
            // A longer list after the tick means that this tick drew. With a skip of 4, ticks 1 to
            // 3 add nothing and tick 4 adds block 0.
            const size_t before = w.blocks_drawn.size();
            changing_tick(tick);
            if (w.blocks_drawn.size() > before) refreshed.push_back(tick);
        }
        EXPECT_EQ(refreshed, c.refreshing_ticks) << "frame_skip " << c.skip;
    }
}

TEST_F(FrameWork, ScrollLockFreezesThePictureOnly) {
    frame_skip = 1;
    system_started();
    w.modifier_bits = B_SCROLL_LOCK;
    for (int tick = 1; tick <= 60; tick++)
        changing_tick(tick);
    view_key(w, 0x3C, true);
    EXPECT_TRUE(w.blocks_drawn.empty());
    EXPECT_EQ(queued(), (std::vector<input_event>{{0x3C, true}})) << "the keys still go in";
    EXPECT_EQ(second_count, 1) << "the one-second interrupt still comes";
    w.modifier_bits = 0;
    changing_tick(61);
    EXPECT_EQ(w.blocks_drawn, std::vector<int>{0});
}

// The frozen picture is not heard either: the tick's frame of sound, as the
// dump records it, is silence while Scroll Lock is on.
TEST_F(FrameWork, ScrollLockSilencesTheSound) {
    const std::string dump = ::testing::TempDir() + "kestrova-frozen-sound.wav";
    sound_dump_path = dump;
    start_sound_output();
    write_byte(MAC_VIA_DIR_B, MAC_SOUND_OFF); // an output, low: sound on
    const uint32_t locks[] = {0, B_SCROLL_LOCK, 0};
    for (uint32_t lock : locks) {
        w.modifier_bits = lock;
        handle_redraw(w, screen);
    }
    ASSERT_TRUE(write_sound_dump(dump));
    sound_dump_path.clear();
    reset_sound_output();
    std::FILE *f = std::fopen(dump.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> wav(44 + 3 * 740 + 1);
    wav.resize(std::fread(wav.data(), 1, wav.size(), f));
    std::fclose(f);
    std::remove(dump.c_str());
    ASSERT_EQ(wav.size(), 44u + 3 * 740);
    // The main buffer, all zero, plays -32768 at volume 7.
    for (int tick = 0; tick < 3; tick++) {
        const int16_t first =
            int16_t(wav[44 + 740 * size_t(tick)] | wav[45 + 740 * size_t(tick)] << 8);
        EXPECT_EQ(first, locks[tick] ? 0 : -32768) << "tick " << tick;
    }
}

TEST_F(FrameWork, InputAndCursorGoToTheMacintoshOnlyOnceItsSystemRunsAndThePointerIsInTheView) {
    struct {
        bool started;
        int in_view;
        bool has_keyboard;
        bool input, cursor;
    } cases[] = {{false, 1, true, false, false},
                 {true, 0, true, false, false},
                 {true, 1, false, false, true},
                 {true, 1, true, true, true}};
    for (const auto &c : cases) {
        SetUp();
        frame_skip = 1;
        if (c.started) system_started();
        mouse_in_view = c.in_view;
        w.has_keyboard = c.has_keyboard;
        mac_ram[mac_cursor_address] = 0xFF; // a cursor differing from the invisible one
        w.cursors_set.clear();
        handle_redraw(w, screen);
        view_key(w, 0x00, true);
        view_key(w, 0x7F, true);
        view_mouse_down(w, 1);
        const std::vector<input_event> in = queued();
        SCOPED_TRACE(testing::Message() << "started " << c.started << ", in view " << c.in_view
                                        << ", keyboard " << c.has_keyboard);
        EXPECT_EQ(input_delivery(), c.input);
        EXPECT_EQ(in,
                  c.input
                      ? (std::vector<input_event>{{0x00, true}, {0x7F, true}, {input_button, true}})
                      : std::vector<input_event>{});
        EXPECT_EQ(w.cursors_set.size(), c.cursor ? 1u : 0u);
    }
}

// Leaving the screen, losing the keyboard to a menu or alert, or the
// Macintosh's reset: what it holds comes up at once, what happens meanwhile
// is dropped, and back over the screen only new transitions count.
TEST_F(FrameWork, WhenInputStopsGoingToTheMacintoshNothingStaysDownAndNothingIsReplayed) {
    struct {
        const char *name;
        void (*stop)(FrameWork &);
        void (*resume)(FrameWork &);
    } cases[] = {
        {"the pointer leaves", [](FrameWork &t) { view_mouse_moved(t.w, 600, 10, B_EXITED_VIEW); },
         [](FrameWork &t) { view_mouse_moved(t.w, 10, 10, B_ENTERED_VIEW); }},
        {"a menu or alert takes the keyboard",
         [](FrameWork &t) {
             t.w.has_keyboard = false;
             handle_redraw(t.w, t.screen);
         },
         [](FrameWork &t) {
             t.w.has_keyboard = true;
             handle_redraw(t.w, t.screen);
         }},
        {"the Macintosh is reset",
         [](FrameWork &t) {
             write_long(warm_start_address, 0);
             note_mac_system_running(false);
             handle_redraw(t.w, t.screen);
         },
         [](FrameWork &t) { t.system_started(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        system_started();
        handle_redraw(w, screen);
        view_key(w, 0x4B, true);
        view_mouse_down(w, 1);
        queued();
        c.stop(*this);
        EXPECT_EQ(queued(), (std::vector<input_event>{{0x4B, false}, {input_button, false}}));
        view_key(w, 0x3C, true); // a quick tap meanwhile
        view_key(w, 0x3C, false);
        view_key(w, 0x3D, true); // and a key still held on return
        c.resume(*this);
        view_key(w, 0x3D, false);
        view_key(w, 0x4B, false);
        view_mouse_up(1);
        EXPECT_TRUE(queued().empty());
        view_key(w, 0x3E, true);
        EXPECT_EQ(queued(), (std::vector<input_event>{{0x3E, true}}));
    }
}

// A one-button machine: any host button presses it, and it is up once the
// last of them is.
TEST_F(FrameWork, EveryHostButtonIsTheMacintoshsButton) {
    system_started();
    handle_redraw(w, screen);
    view_mouse_down(w, 3);
    EXPECT_EQ(queued(), (std::vector<input_event>{{input_button, true}}));
    view_mouse_up(3);
    EXPECT_EQ(queued(), (std::vector<input_event>{{input_button, false}}));
    view_mouse_down(w, 1);
    view_mouse_down(w, 2);
    view_mouse_up(1);
    view_mouse_up(1); // the window's and the view's mouse-up
    EXPECT_EQ(queued(), (std::vector<input_event>{{input_button, true}})) << "the middle one holds";
    view_mouse_up(2);
    EXPECT_EQ(queued(), (std::vector<input_event>{{input_button, false}}));
}

TEST_F(FrameWork, APasteIsTypedACharacterATick) {
    system_started();
    handle_redraw(w, screen);
    int skipped;
    ASSERT_TRUE(begin_typing("hi", skipped));
    handle_redraw(w, screen);
    handle_redraw(w, screen); // the first not taken yet
    EXPECT_EQ(queued(), (std::vector<input_event>{{0x41, true}, {0x41, false}}));
    handle_redraw(w, screen);
    EXPECT_EQ(queued(), (std::vector<input_event>{{0x2E, true}, {0x2E, false}}));
    EXPECT_FALSE(typing());
}

TEST_F(FrameWork, TheCursorIsSetWhenItChangesWithTheLowBytesOfTheHotSpot) {
    frame_skip = 1;
    system_started();
    // The values run from 1 to 190 without a repeat, so a shifted or reordered copy cannot pass
    // the comparison.
    for (int i = 0; i < 64; i++)
        mac_ram[mac_cursor_address + uint32_t(i)] = uint8_t(i * 3 + 1);
    write_word(0x884, 0x0105); // vertical: only the low byte counts
    write_word(0x886, 0xFF07);
    handle_redraw(w, screen);
    ASSERT_EQ(w.cursors_set.size(), 1u);
    // This refers into cursors_set, which may move its elements when the next cursor is added: do
    // not read r after the next handle_redraw.
    const std::vector<uint8_t> &r = w.cursors_set[0];
    EXPECT_EQ(r[0], 16);
    EXPECT_EQ(r[1], 1);
    // 0x0105 gives 5 and 0xFF07 gives 7, vertical first. The 64 cursor bytes follow these four.
    EXPECT_EQ(r[2], 0x05);
    EXPECT_EQ(r[3], 0x07);
    EXPECT_EQ(std::memcmp(r.data() + 4, mac_ram + mac_cursor_address, 64), 0);

    handle_redraw(w, screen);  // unchanged: not set again
    write_word(0x884, 0x0002); // a hot spot alone is no change of the cursor
    handle_redraw(w, screen);
    EXPECT_EQ(w.cursors_set.size(), 1u);
    // Changing the last of the 64 bytes shows that the comparison reaches the end. The new record
    // also picks up the hot spot written earlier, 0x0002, which had waited for such a change.
    mac_ram[mac_cursor_address + 63] ^= 1;
    handle_redraw(w, screen);
    ASSERT_EQ(w.cursors_set.size(), 2u);
    EXPECT_EQ(w.cursors_set[1][2], 0x02);
}

TEST_F(FrameWork, TheOneSecondInterruptComesOnEverySixtiethTick) {
    std::vector<int> raised;
    for (int tick = 1; tick <= 180; tick++) {
        // Cleared by hand before each tick, so that a bit seen afterwards was raised by that tick.
        via_ifr = 0;
        handle_redraw(w, screen);
        EXPECT_TRUE(via_ifr & 0x02) << "the 60 Hz source on every tick";
        if (via_ifr & 0x01) raised.push_back(tick);
    }
    EXPECT_EQ(raised, (std::vector<int>{60, 120, 180}));
    // Restarts the period for direct calls. The return values add up to 2 over 120 ticks, one for
    // each second.
    second_count = 1;
    int returned = 0;
    for (int tick = 1; tick <= 120; tick++)
        returned += raise_tick_interrupts();
    EXPECT_EQ(returned, 2);
}

TEST_F(FrameWork, TheViewTracksThePointerByTransitCode) {
    view_mouse_moved(w, 10, 20, B_ENTERED_VIEW);
    EXPECT_EQ(mouse_in_view, 1);
    EXPECT_EQ(mouse_x, 10);
    EXPECT_EQ(mouse_y, 20);
    ASSERT_EQ(w.cursors_set.size(), 1u);
    EXPECT_EQ(w.cursors_set[0], std::vector<uint8_t>(host_cursor, host_cursor + 68));

    view_mouse_moved(w, 30, 40, B_INSIDE_VIEW);
    EXPECT_EQ(mouse_x, 30);
    EXPECT_EQ(mouse_y, 40);

    view_mouse_moved(w, 600, 500, B_EXITED_VIEW);
    EXPECT_EQ(mouse_in_view, 0);
    EXPECT_EQ(mouse_x, 30) << "the last position inside is kept";
    ASSERT_EQ(w.cursors_set.size(), 2u);
    EXPECT_TRUE(w.cursors_set[1].empty()) << "the host's own cursor outside the view";

    view_mouse_moved(w, 700, 500, B_OUTSIDE_VIEW);
    EXPECT_EQ(mouse_x, 30);
    EXPECT_EQ(w.cursors_set.size(), 2u);

    view_mouse_moved(w, 30, 40, B_ENTERED_VIEW);
    EXPECT_EQ(mouse_x, 30);
}

// The frame work of a run, on the loop's thread, while the 68000 draws into
// the screen and changes the cursor on its own: the picture and the cursor
// follow it. Under ThreadSanitizer this is the test that the frame work
// reads guest memory only as memory.h allows, while the 68000 writes it.
class headless_frame_host : public front_end, public fake_window {
  public:
    int frames = 0;
    void show() override {
        screen = xlate(mac_screen_address);
        note_mac_system_running(true); // as the tick work notes it for a system
    }
    void run_loop() override {
        uint32_t code;
        while (queue.take(code, 10 * 1000 * 1000))
            if (!handle_message(code)) return;
        ADD_FAILURE() << "no message for 10 s";
    }
    void post_message(uint32_t code) override { queue.post(code); }
    void frame_hook() override {
        handle_redraw(*this, screen);
        if (++frames == 40) post_message(MSG_QUIT);
    }
    void alert(const char *) override {}

  private:
    const uint8_t *screen = nullptr;
};

TEST(FrameWorkRun, FollowsTheScreenAndCursorThe68000DrawsMeanwhile) {
    const std::string rom =
        (std::filesystem::temp_directory_path() / ("kestrova-draws-" + std::to_string(getpid())))
            .string();
    std::vector<char> image(512 * 1024, 0);
    const unsigned char program[] = {
        0x00, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x08, // reset vectors
        0x21, 0xFC, 0x57, 0x4C, 0x53, 0x43, 0x0C, 0xFC, // MOVE.L #'WLSC',$0CFC.W
        0x41, 0xF9, 0x00, 0x3F, 0xA7, 0x00,             // LEA $3FA700,A0
        0x52, 0x80,                                     // loop: ADDQ.L #1,D0
        0x20, 0x80,                                     // MOVE.L D0,(A0)
        0x21, 0xC0, 0x08, 0x44,                         // MOVE.L D0,$0844.W
        0x60, 0xF6,                                     // BRA.S loop
    };
    std::copy(std::begin(program), std::end(program), image.begin());
    std::ofstream(rom, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    reset_emulator_state();
    reset_options();
    frame_skip = 1;
    std::snprintf(rom_path, sizeof rom_path, "%s", rom.c_str());
    std::snprintf(pram_path, sizeof pram_path, "/dev/null");

    headless_frame_host host;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = run_emulator(host);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::filesystem::remove(rom);
    EXPECT_EQ(status, 0);
    EXPECT_GE(host.frames, 40);
    EXPECT_GE(std::count(host.blocks_drawn.begin(), host.blocks_drawn.end(), 0), 2)
        << "the changing first line was not drawn again";
    EXPECT_GE(host.cursors_set.size(), 2u) << "the changing cursor was not followed";
}

} // namespace
