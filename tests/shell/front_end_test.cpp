// The one start-up and shutdown sequence, driven through a fake front end:
// the tick's frame work arrives on the loop's thread, and every way of
// quitting (the front end's own request, a stop signal, the 68000 thread's
// return) ends the loop and the emulator in order.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/message_queue.h"
#include "cpu/newcpu.h"
#include "platform/options.h"
#include "shell/front_end.h"

namespace {

class fake_front_end : public front_end {
  public:
    int frames = 0;
    int quit_asked = 0;
    int quits_refused = 0; // quit requests to turn down before agreeing
    std::thread::id loop_thread, frame_thread;
    std::function<void(fake_front_end &)> on_frame;
    bool front_end_seen_while_running = false;

    void run_loop() override {
        loop_thread = std::this_thread::get_id();
        front_end_seen_while_running = current_front_end() == this;
        uint32_t code;
        while (messages.take(code, 10 * 1000 * 1000))
            if (!handle_message(code)) return;
        ADD_FAILURE() << "no message for 10 s";
    }
    void post_message(uint32_t code) override { messages.post(code); }
    void frame_hook() override {
        frame_thread = std::this_thread::get_id();
        frames++;
        if (on_frame) on_frame(*this);
    }
    bool quit_requested() override { return ++quit_asked > quits_refused; }
    void alert(const char *) override {}

  private:
    message_queue messages;
};

// A 512 KB ROM whose reset vectors start the program `words`.
std::string rom_with(std::initializer_list<unsigned char> words) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kestrova-seam-" + std::to_string(getpid())))
            .string();
    std::vector<char> rom(512 * 1024, 0);
    const unsigned char vectors[] = {0x00, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x08};
    std::copy(std::begin(vectors), std::end(vectors), rom.begin());
    std::copy(words.begin(), words.end(), rom.begin() + 8);
    std::ofstream(path, std::ios::binary).write(rom.data(), std::streamsize(rom.size()));
    return path;
}

// Parameter RAM goes nowhere, and its save succeeds: a failed save would
// make the run's status 1.
void use_rom(const std::string &path) {
    reset_options();
    std::snprintf(rom_path, sizeof rom_path, "%s", path.c_str());
    std::snprintf(pram_path, sizeof pram_path, "/dev/null");
}

// No ROM given: the machine runs until it is stopped.
void without_rom() {
    reset_options();
    std::snprintf(rom_path, sizeof rom_path, "/nonexistent/rom");
    std::snprintf(pram_path, sizeof pram_path, "/dev/null");
}

int run_quietly(front_end &host) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = run_emulator(host);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return status;
}

TEST(FrontEndSeam, FrameWorkRunsOnTheLoopThreadUntilTheFrontEndQuits) {
    without_rom();
    fake_front_end host;
    host.on_frame = [](fake_front_end &h) {
        if (h.frames == 3) h.post_message(B_QUIT_REQUESTED);
    };
    EXPECT_EQ(run_quietly(host), 0);
    EXPECT_GE(host.frames, 3);
    EXPECT_EQ(host.frame_thread, host.loop_thread);
    EXPECT_EQ(host.loop_thread, std::this_thread::get_id());
    EXPECT_TRUE(host.front_end_seen_while_running);
    EXPECT_EQ(current_front_end(), nullptr);
}

TEST(FrontEndSeam, AStopSignalBecomesTheQuitRequest) {
    without_rom();
    fake_front_end host;
    host.on_frame = [](fake_front_end &h) {
        if (h.frames == 1) kill(getpid(), SIGTERM);
    };
    EXPECT_EQ(run_quietly(host), 0);
    EXPECT_EQ(host.quit_asked, 1);
}

TEST(FrontEndSeam, TheCpuThreadsReturnEndsTheLoop) {
    const std::string rom = rom_with({0xFF, 0x0E}); // hostret
    use_rom(rom);
    fake_front_end host;
    EXPECT_EQ(run_quietly(host), 0);
    EXPECT_EQ(host.quit_asked, 1);
    std::filesystem::remove(rom);
}

TEST(FrontEndSeam, AQuitTheFrontEndRefusesKeepsTheMachineRunning) {
    without_rom();
    fake_front_end host;
    host.quits_refused = 1;
    host.on_frame = [](fake_front_end &h) {
        if (h.frames == 1 || h.frames == 5) h.post_message(B_QUIT_REQUESTED);
    };
    EXPECT_EQ(run_quietly(host), 0);
    EXPECT_EQ(host.quit_asked, 2);
    EXPECT_GE(host.frames, 5);
}

// Pause holds the 68000 at an instruction boundary while the frame work
// goes on; resumed, it runs again; quitting while paused is orderly.
TEST(FrontEndSeam, PauseStopsTheCpuWhileFramesGoOnAndQuitsInOrder) {
    const std::string rom = rom_with({0x52, 0x80, 0x60, 0xFC}); // ADDQ.L #1,D0; BRA.S *-2
    use_rom(rom);
    static uint32_t count_at_pause, count_later, count_resumed;
    fake_front_end host;
    host.on_frame = [](fake_front_end &h) {
        // The CPU thread's registers are read only once it is held; until
        // then, and until it runs again after the resume, frames wait.
        static int step;
        if ((step == 1 || step == 6) && !cpu_held()) return;
        if (step == 3 && cpu_held()) return;
        switch (step++) {
        case 0: cpu_set_paused(true); break;
        case 1: count_at_pause = dreg(0); break;
        case 2:
            count_later = dreg(0);
            cpu_set_paused(false);
            break;
        case 5: cpu_set_paused(true); break; // after a frame of running
        case 6: count_resumed = dreg(0); break;
        case 7: h.post_message(B_QUIT_REQUESTED); break;
        }
    };
    EXPECT_EQ(run_quietly(host), 0);
    EXPECT_EQ(count_later, count_at_pause);
    EXPECT_NE(count_resumed, count_later);
    cpu_set_paused(false);
    std::filesystem::remove(rom);
}

} // namespace
