// The diagnostics ROM in this process behind a front end of the test's own,
// whose frame work plays the host's part: once the Macintosh system runs
// (the warm-start marker), it presses and releases keys, moves the mouse,
// holds the button and inserts a floppy, then quits. The screen left in RAM
// must show each of them: the key codes and characters, the typed text,
// the position and button, and the floppy's volume name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <vector>

#include "diag_screen.h"
#include "headless_run.h"
#include "macservices/host_input.h"
#include "macservices/macservices.h"
#include "memory/mac_screen.h"
#include "memory/memory.h"
#include "platform/message_queue.h"
#include "platform/options.h"
#include "shell/emulator.h"
#include "shell/front_end.h"

namespace {

namespace fs = std::filesystem;

// The host key whose ADB code is adb (the first one, for shared codes).
int host_key(uint8_t adb) {
    for (int k = 0; k < 128; k++)
        if (key_map[k] == adb) return k;
    return -1;
}

// As the window's hooks put them in, with the pointer over the screen.
void set_key(int k, bool down) {
    set_input_delivery(true);
    host_key_transition(k, down);
}

// One step of the host's input at a time, from the first frame on which
// the ROM's system runs; the next one only after a whole tick's work has
// run since (the tick counter two on), so that each step is seen alone;
// then a few frames for the ROM's screen to catch up.
class scripted_host : public front_end {
  public:
    std::vector<std::function<void()>> steps;
    int started_at = -1;
    size_t next_step = 0;
    uint32_t step_ticks = 0;
    int settled = 0;
    static constexpr int settle_frames = 45;

    void run_loop() override {
        uint32_t code;
        while (messages.take(code, 20 * 1000 * 1000))
            if (!handle_message(code)) return;
        ADD_FAILURE() << "no message for 20 s";
    }
    void post_message(uint32_t code) override { messages.post(code); }
    void frame_hook() override {
        messages.remove_all(MSG_REDRAW);
        raise_tick_interrupts();
        if (started_at < 0) {
            if (read_shared_ram_long(0xCFC) != 0x574C5343) return; // 'WLSC'
            started_at = 1;
        }
        const uint32_t ticks = read_shared_ram_long(0x16A); // the 68000 runs meanwhile
        if (next_step < steps.size()) {
            if (next_step > 0 && ticks - step_ticks < 2) return;
            steps[next_step++]();
            step_ticks = ticks;
        } else if (++settled == settle_frames) {
            post_message(MSG_QUIT);
        }
    }
    void alert(const char *) override {}

  private:
    message_queue messages;
};

TEST(DiagRomInput, ShowsKeysMouseButtonAndAnInsertedFloppy) {
    const fs::path dir = fs::temp_directory_path() / ("kestrova-input-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path floppy = dir / "floppy.image", image = dir / "source.image";
    std::ofstream(image, std::ios::binary) << std::string(1440 * 1024, '\0');
    const std::string hformat = "HOME='" + dir.string() + "' hformat -l 'Late Disk' '" +
                                image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(hformat.c_str()), 0) << "hformat failed (is hfsutils installed?)";
    std::ofstream(floppy, std::ios::binary).flush(); // a drive without a disk
    setenv("KESTROVA_FLOPPY", floppy.string().c_str(), 1);

    reset_emulator_state();
    reset_options();
    std::snprintf(rom_path, sizeof rom_path, "%s", rom_image_path("diag").c_str());
    std::snprintf(pram_path, sizeof pram_path, "%s", (dir / "PRAM").c_str());
    std::snprintf(image_paths[0], sizeof image_paths[0], "%s", (dir / "none").c_str());

    scripted_host host;
    const int shift = host_key(0x38);
    std::vector<std::pair<int, bool>> presses; // H, i, shift+1 ("Hi!"), delete, space
    for (const auto &[adb, shifted] : std::vector<std::pair<uint8_t, bool>>{{0x04, true},
                                                                            {0x22, false},
                                                                            {0x12, true},
                                                                            {0x21, false},
                                                                            {0x33, false},
                                                                            {0x31, false}}) {
        if (shifted) presses.push_back({shift, true});
        presses.push_back({host_key(adb), true});
        presses.push_back({host_key(adb), false});
        if (shifted) presses.push_back({shift, false});
    }
    for (const auto &[k, down] : presses)
        host.steps.push_back([k, down] { set_key(k, down); });
    host.steps.push_back([] {
        mouse_x = 123;
        mouse_y = 45;
        set_input_delivery(true);
        host_button_transition(true);
    });
    host.steps.push_back([&] {
        fs::copy_file(image, floppy, fs::copy_options::overwrite_existing);
        host.post_message(MSG_MOUNT_FLOPPY);
    });

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = run_emulator(host);
    testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    unsetenv("KESTROVA_FLOPPY");
    EXPECT_EQ(status, 0) << errors;
    EXPECT_GE(host.started_at, 0) << "the ROM never set the warm-start marker";

    const std::vector<uint8_t> screen(mac_ram + MAC_SCREEN_ADDRESS,
                                      mac_ram + MAC_SCREEN_ADDRESS + MAC_SCREEN_BYTES);
    const std::vector<std::string> text = diag_screen_text(screen);
    ASSERT_EQ(text.size(), 24u);
    EXPECT_EQ(text[8], "Mouse      x 123  y 45  button down");
    // The last six presses, the shift among them; delete has no character.
    EXPECT_EQ(text[9], "Keys       i 22  shift 38  ! 12  [ 21  - 33  space 31");
    EXPECT_EQ(text[10], "Typed      Hi! _");
    EXPECT_EQ(text[16], "  1   floppy     1440 KB  locked    \"Late Disk\"");
    fs::remove_all(dir);
}

} // namespace
