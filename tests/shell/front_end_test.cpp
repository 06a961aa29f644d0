// The one start-up and shutdown sequence, driven through a fake front end:
// the tick's frame work arrives on the loop's thread, and every way of
// quitting (the front end's own request, a stop signal, the 68000 thread's
// return) ends the loop and the emulator in order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/message_queue.h"
#include "cpu/newcpu.h"
#include "disk/drivers.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "shell/emulator.h"
#include "shell/front_end.h"
#include "queued_front_end.h"
#include "shell/speed.h"

namespace {

class fake_front_end : public queued_front_end {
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
        take_messages();
    }
    void frame_hook() override {
        frame_thread = std::this_thread::get_id();
        frames++;
        if (on_frame) on_frame(*this);
    }
    bool quit_requested() override { return ++quit_asked > quits_refused; }
    void alert(const char *text) override { alerts.push_back(text); }
    void machine_restarted() override { restarts++; }
    std::vector<std::string> alerts;
    int restarts = 0;
};

// A 512 KB ROM whose reset vectors start the program `words`.
std::string rom_with(std::initializer_list<unsigned char> words) {
    return ::rom_with("kestrova-seam", words);
}

// Parameter RAM goes nowhere, and its save succeeds: a failed save would
// make the run's status 1.
void use_rom(const std::string &path) {
    reset_emulator_state();
    reset_options();
    std::snprintf(rom_path, sizeof rom_path, "%s", path.c_str());
    std::snprintf(pram_path, sizeof pram_path, "/dev/null");
}

// No ROM given: the machine runs until it is stopped.
void without_rom() {
    reset_emulator_state();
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
        if (h.frames == 3) h.post_message(MSG_QUIT);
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

// Once the run is over the caller takes stop signals as before it: neither
// blocked nor one left pending for the next run in the process. (A signal
// left so would be that run's quit at once; one blocked for good would keep
// a test program from being stopped.)
TEST(FrontEndSeam, AfterTheRunTheStopSignalsAreTheCallersAgain) {
    without_rom();
    fake_front_end host;
    host.on_frame = [](fake_front_end &h) {
        if (h.frames != 1) return;
        kill(getpid(), SIGTERM); // the quit
        kill(getpid(), SIGHUP);  // and one more during the shutdown, perhaps
    };
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    EXPECT_EQ(run_quietly(host), 0);
    sigset_t after, pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    sigpending(&pending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << strsignal(sig);
        EXPECT_FALSE(sigismember(&pending, sig)) << strsignal(sig);
    }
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
        if (h.frames == 1 || h.frames == 5) h.post_message(MSG_QUIT);
    };
    EXPECT_EQ(run_quietly(host), 0);
    EXPECT_EQ(host.quit_asked, 2);
    EXPECT_GE(host.frames, 5);
}

// Mount Floppy Disk without a floppy drive says so; the interrupt switch and
// a restart leave the machine running on the loop (the restart stops and
// starts the CPU thread without a quit), and the quit after them is orderly.
TEST(FrontEndSeam, NoFloppyIsSaidAndTheSwitchAndARestartKeepTheMachineRunning) {
    if (std::filesystem::exists(default_floppy_path))
        GTEST_SKIP() << "this host has a floppy drive";
    without_rom();
    unsetenv("KESTROVA_FLOPPY");
    fake_front_end host;
    host.on_frame = [](fake_front_end &h) {
        if (h.frames == 1) h.post_message(MSG_MOUNT_FLOPPY);
        if (h.frames == 3) h.post_message(MSG_INTERRUPT);
        if (h.frames == 5) h.post_message(MSG_RESTART);
        if (h.frames == 12) h.post_message(MSG_QUIT);
    };
    EXPECT_EQ(run_quietly(host), 0);
    EXPECT_EQ(host.alerts, std::vector<std::string>{"No floppy drive."});
    EXPECT_EQ(host.restarts, 1);
    EXPECT_GE(host.frames, 12);
    EXPECT_EQ(host.quit_asked, 1) << "the restart's stop of the 68000 asked for a quit";
}

// A disk image dropped on the window is unpacked on the loop's thread. A
// stop signal that comes meanwhile reaches the unpacking at once, through
// the signal thread: the insertion gives up, and the loop goes on to the
// quit. The image unpacks to 1.9 GB, far more than is unpacked before the
// signal.
TEST(FrontEndSeam, AStopSignalEndsTheUnpackingOfADroppedImage) {
    std::string dir = (std::filesystem::temp_directory_path() / "kestrova-drop-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string image = dir + "/dropped.image.gz";
    const std::string command = "cd '" + dir +
                                "' && head -c 64M /dev/zero | gzip -1 > m.gz && "
                                "for i in $(seq 30); do cat m.gz; done > dropped.image.gz";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const char *old_tmpdir = std::getenv("TMPDIR");
    const std::string kept_tmpdir = old_tmpdir ? old_tmpdir : "";
    setenv("TMPDIR", dir.c_str(), 1);
    without_rom();

    static std::string image_path, refused;
    static std::thread stopper;
    image_path = image;
    refused.clear();
    fake_front_end host;
    host.on_frame = [](fake_front_end &h) {
        if (h.frames != 1) return;
        // The signal comes once the unpacked copy (its name already gone)
        // is being written.
        stopper = std::thread([] {
            const std::string copies = std::filesystem::path(image_path).parent_path().string();
            for (int i = 0; i < 2000; i++) {
                bool growing = false;
                for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
                    std::error_code ec;
                    const std::string target = std::filesystem::read_symlink(e.path(), ec);
                    struct stat st;
                    if (!ec && target.rfind(copies + "/kestrova-", 0) == 0 &&
                        stat(e.path().c_str(), &st) == 0 && st.st_size > (16 << 20))
                        growing = true;
                }
                if (growing) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            kill(getpid(), SIGTERM);
        });
        if (const char *why = insert_disk_image(image_path.c_str())) refused = why;
    };
    EXPECT_EQ(run_quietly(host), 0);
    stopper.join();
    EXPECT_EQ(refused, "Cannot open " + image + ": the quit stopped its unpacking.");
    EXPECT_EQ(host.quit_asked, 1);
    if (old_tmpdir)
        setenv("TMPDIR", kept_tmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
    std::filesystem::remove_all(dir);
}

// Pause holds the 68000 at an instruction boundary while the frame work
// goes on; resumed, it runs again; quitting while paused is orderly.
TEST(FrontEndSeam, PauseStopsTheCpuWhileFramesGoOnAndQuitsInOrder) {
    const std::string rom = rom_with({0x52, 0x80, 0x60, 0xFC}); // ADDQ.L #1,D0; BRA.S *-2
    use_rom(rom);
    uint32_t count_at_pause = 0, count_later = 0, count_resumed = 0;
    int step = 0;
    fake_front_end host;
    host.on_frame = [&](fake_front_end &h) {
        // The CPU thread's registers are read only once it is held; until
        // then, and until it runs again after the resume, frames wait.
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
        case 7: h.post_message(MSG_QUIT); break;
        }
    };
    EXPECT_EQ(run_quietly(host), 0);
    EXPECT_EQ(count_later, count_at_pause);
    EXPECT_NE(count_resumed, count_later);
    cpu_set_paused(false);
    std::filesystem::remove(rom);
}

double seconds_now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The speed chosen while the 68000 runs takes hold at once, both ways: paced
// at 1x, then All Out in the middle of a stretch, which then counts far more
// than a Classic would; All Out, then 1x in the middle of a run, after which
// the process takes a small part of a host core (all out it takes all of
// one) and the 68000 counts at a Classic's rate. The registers are read
// only while the 68000 is held; a pause and resume picks the loop afresh, so
// each switch comes while it runs. Rates have wide margins: a loaded host
// runs the 68000 slower, never faster.
TEST(FrontEndSeam, TheSpeedChangesWhileTheMachineRuns) {
    const std::string rom = rom_with({0x52, 0x80, 0x60, 0xFC}); // ADDQ.L #1,D0; BRA.S *-2
    use_rom(rom);
    unsetenv("KESTROVA_SPEED");
    set_speed(1);
    struct mark {
        uint32_t turns = 0;
        double wall = 0;
    };
    mark one_x_start, all_out_end, paced_start, paced_end;
    double cpu_from = 0, cpu_to = 0, wall_from = 0, wall_to = 0;
    int step = 0, frames_at_step = 0;
    fake_front_end host;
    host.on_frame = [&](fake_front_end &h) {
        // Frames since the current step began; a pause step waits until the
        // 68000 is held.
        const int in_step = h.frames - frames_at_step;
        auto next = [&] {
            step++;
            frames_at_step = h.frames;
        };
        auto held_mark = [](mark &m) {
            m.turns = dreg(0);
            m.wall = seconds_now(CLOCK_MONOTONIC);
        };
        // A pause step: once the 68000 is held, marks m and lets it go on.
        auto mark_when_held_and_go_on = [&](mark &m) {
            if (!cpu_held()) return;
            held_mark(m);
            cpu_set_paused(false);
            next();
        };
        switch (step) {
        case 0: // running at 1x for a while
            if (in_step >= 5) cpu_set_paused(true), next();
            break;
        case 1: mark_when_held_and_go_on(one_x_start); break;
        case 2: // paced; All Out in the middle of it
            if (in_step == 10) set_speed(speed_all_out);
            if (in_step >= 30) cpu_set_paused(true), next();
            break;
        case 3: mark_when_held_and_go_on(all_out_end); break;
        case 4: // all out; 1x in the middle of it
            if (in_step == 10) set_speed(1);
            if (in_step == 15) {
                cpu_from = seconds_now(CLOCK_PROCESS_CPUTIME_ID);
                wall_from = seconds_now(CLOCK_MONOTONIC);
            }
            if (in_step >= 45) {
                cpu_to = seconds_now(CLOCK_PROCESS_CPUTIME_ID);
                wall_to = seconds_now(CLOCK_MONOTONIC);
                cpu_set_paused(true);
                next();
            }
            break;
        case 5: mark_when_held_and_go_on(paced_start); break;
        case 6: // the rate at 1x, from the 68000's own count
            if (in_step >= 30) cpu_set_paused(true), next();
            break;
        case 7:
            if (!cpu_held()) break;
            held_mark(paced_end);
            next();
            h.post_message(MSG_QUIT);
            break;
        }
    };
    EXPECT_EQ(run_quietly(host), 0);
    cpu_set_paused(false);
    set_speed(speed_all_out);
    std::filesystem::remove(rom);
    ASSERT_EQ(step, 8);

    const double classic = classic_instructions_per_second;
    // Two instructions a turn.
    const double switched_rate =
        2.0 * (all_out_end.turns - one_x_start.turns) / (all_out_end.wall - one_x_start.wall);
    EXPECT_GT(switched_rate, 4 * classic) << "All Out did not take hold while paced";
    EXPECT_LT(cpu_to - cpu_from, 0.5 * (wall_to - wall_from))
        << "1x did not take hold while all out: the process kept a host core busy";
    const double paced_seconds = paced_end.wall - paced_start.wall;
    const double paced_instructions = 2.0 * (paced_end.turns - paced_start.turns);
    // At most a slice a tick, and one more for the start.
    EXPECT_LE(paced_instructions, (paced_seconds / (tick_period_us / 1e6) + 2) * slice_for(1));
    EXPECT_GT(paced_instructions / paced_seconds, 0.5 * classic);
}

} // namespace
