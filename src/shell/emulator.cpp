// init_emulator and exit_emulator in their fixed orders, the two emulator
// threads, and run_emulator, the one sequence every front end runs through.
#include "shell/emulator.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <string>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "cpu/newcpu.h"
#include "debugger/debugger.h"
#include "disk/drivers.h"
#include "disk/image_open.h"
#include "macservices/machine.h"
#include "macservices/host_input.h"
#include "macservices/host_input.h"
#include "macservices/interrupts.h"
#include "macservices/macservices.h"
#include "macservices/sound.h"
#include "macservices/via.h"
#include "memory/memory.h"
#include "platform/options.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "shell/frame_work.h"
#include "shell/front_end.h"
#include "shell/options.h"
#include "shell/screen_refresh.h"
#include "shell/speed.h"

namespace {

std::atomic<front_end *> running_front_end;
host_thread cpu_thread;
host_thread tick_thread;
std::atomic<bool> cpu_thread_running;
// The CPU thread is being stopped for a restart, not for the quit.
std::atomic<bool> restarting;
// The quit came from a stop signal: nobody may be at the window to read an
// alert.
std::atomic<bool> quit_by_signal;

// The tick thread sleeps on this, so that the shutdown wakes it at once.
std::mutex tick_lock;
std::condition_variable tick_wakeup;
bool tick_thread_stop;
#ifdef KESTROVA_COUNT_INSTRUCTIONS
int64_t first_run_began; // system_time(), 0 before the first run
#endif

// The tick thread "Kestrova 60Hz Ticks" only posts: the frame work runs on
// the front end's loop thread.
void start_tick_thread(front_end &host) {
    tick_thread_stop = false;
    tick_thread = spawn_thread("Kestrova 60Hz Ticks", [&host] {
        // Deadlines on a fixed grid, so that the 60 Hz rhythm does not drift
        // by the time each wake-up takes; a tick missed by more than a
        // period is skipped, not made up in a burst.
        const auto period = std::chrono::microseconds(16666);
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> hold(tick_lock);
        while (!tick_thread_stop) {
            host.post_message(MSG_REDRAW);
            next += period;
            const auto now = std::chrono::steady_clock::now();
            if (next < now - period) next = now;
            tick_wakeup.wait_until(hold, next, [] { return tick_thread_stop; });
        }
    });
    // The ticks are the machine's only clock: they should not wait behind
    // the 68000. Without the right to real-time scheduling they still come.
    request_realtime_priority(tick_thread);
}

// The CPU thread "Kestrova 68000": when its run loop returns (the debugger's
// quit, a stray hostret, the shutdown) it asks the front end to quit, and
// only then says that it is done, so that the shutdown's join also orders
// that last post before the front end goes away.
void start_cpu_thread(front_end &host) {
    cpu_thread_running = true;
    cpu_thread = spawn_thread("Kestrova 68000", [&host] {
#ifdef KESTROVA_COUNT_INSTRUCTIONS
        // Benchmark builds only: when the first run began, on the clock
        // tools/run-bench read before it started the program, so that the
        // difference is the start-up from exec to the first instruction.
        if (!first_run_began) first_run_began = system_time();
#endif
        cpu_run(true);
        if (!restarting) {
            quit_begun = true;
            host.post_message(MSG_QUIT);
        }
        cpu_thread_running = false;
    });
}

// Ends every run at an instruction boundary and waits for the thread: a host
// call whose 68000 routine is abandoned gives up at once. The request is
// repeated until the thread is gone, because 68000 code can clear the break
// bit it rests on (a RESET) before the run loop has seen it. Nothing is
// closed or released while the thread might still touch it. The thread's
// output never keeps it from stopping (write_until_quit gives up on a
// quit); only a disk transfer or sync that the host itself does not finish
// can, and the wait then says so.
void stop_cpu_thread() {
    if (!cpu_thread.thread.joinable()) return;
    for (int waited = 0; cpu_thread_running; waited++) {
        cpu_request_quit();
        snooze(1000);
        if (waited == 2000) diag_print(diag_err, "Waiting for the 68000 thread to stop.\n");
    }
    cpu_thread.thread.join();
}

void stop_tick_thread() {
    if (!tick_thread.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(tick_lock);
        tick_thread_stop = true;
    }
    tick_wakeup.notify_all();
    tick_thread.thread.join();
}

// Once the emulator threads run, SIGINT, SIGTERM and SIGHUP are blocked in
// every thread and taken by the signal thread alone, so that the emulator
// threads are never interrupted in the middle of their work; a stop signal
// becomes the front end's quit request. During start-up they keep their
// default action: a stop ends the program at once, before anything has been
// written, even while a large image is being unpacked.
std::atomic<bool> signal_thread_stop;

std::thread start_signal_thread(front_end &host) {
    signal_thread_stop = false;
    return std::thread([&host] {
        const sigset_t set = stop_signal_set();
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (signal_thread_stop) return;
            // Said at once: the loop thread may be busy unpacking a dropped
            // image, which gives up at it.
            quit_by_signal = true;
            quit_begun = true;
            host.post_message(MSG_QUIT);
        }
    });
}

// A stop signal that came after the signal thread's last wait asked for the
// quit that has happened: it is taken here, so that the stop signals'
// default action, back once the run is over, does not end the process for
// it (a test's next run would otherwise inherit it as its own quit).
void stop_signal_thread(std::thread &t, const sigset_t &before) {
    signal_thread_stop = true;
    pthread_kill(t.native_handle(), SIGTERM);
    t.join();
    const sigset_t set = stop_signal_set();
    const timespec no_wait{};
    while (sigtimedwait(&set, nullptr, &no_wait) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A disk image the user named that gives no drive, or that another file
// stands in for, is said in one line: an empty drive or a write-protected
// disk would otherwise be a puzzle. (A file that is there but cannot serve
// has been said by the driver.)
void say_given_images() {
    for (int i = 0; i < 4; i++) {
        if (!path_option_given(char('0' + i))) continue;
        const char *path = image_paths[i];
        char source[1024];
        const bool compressed = compressed_source_of(path, source, sizeof source);
        const bool there = access(path, F_OK) == 0;
        if (!compressed && !there)
            diag_printf(diag_err, "-%d %s: no such file; that drive stays empty.\n", i, path);
        else if (compressed && there && std::strcmp(source, path) != 0 && file_drives[i].file)
            diag_printf(diag_err,
                        "-%d %s: %s is used instead, as a compressed file of that name with a "
                        "suffix goes first (write-protected).\n",
                        i, path, source);
    }
}

// The debugger talks on standard input and output; a start from the desktop
// has none, and gets its console window when the debugger is first entered
// (not at every start). False, after saying why (an alert in the window),
// when it cannot be opened: the machine then runs on without the debugger.
bool debug_console_ready() {
    static bool opened;
    if (!desktop_start || opened) return true;
    if (open_debug_console("Kestrova Debug")) return opened = true;
    if (front_end *host = current_front_end(); host && host->alerts_in_window()) {
        const std::string text = std::string("Cannot open the debug console: ") +
                                 debug_console_failure() +
                                 ". The Macintosh runs on without the debugger.";
        host->alert(text.c_str());
    }
    return false;
}

// The machine's layers as the program's start found them, for the
// power-on of a restart; what the user chose for the front end (the speed,
// the pause, the picture) is the shell's and stays.
void reset_machine_layers() {
    reset_memory_state();
    reset_cpu_state();
    reset_disk_state();
    reset_debugger_state();
    reset_macservices_state();
    second_count = 1;
}

// The machine as the power-on builds it, in the start-up's order; the
// debugger request of -D is the start's alone.
void power_on() {
    install_machine_hooks();
    cpu_hooks.slice_done = speed_slice_done;
    disk_alert = [](const char *text) {
        if (front_end *host = current_front_end()) host->alert(text);
    };
    FILE *rom = open_chosen_rom();
    init_memory(rom, false);
    if (rom) std::fclose(rom);
    reset_sound();
    reset_via();
    init_via();
    reset_host_input();
    load_pram();
    open_floppy();
    open_image_files();
    say_given_images();
    build_cpu_tables();
    cpu_reset();
}

// What the shutdown does to the files, so that nothing is lost: disk images
// and the floppy synced and closed, parameter RAM saved.
void close_machine_files() {
    close_image_files();
    close_floppy();
    save_pram();
    image_fclose_all();
}

} // namespace

bool desktop_start;
int second_count = 1;

front_end *current_front_end() {
    return running_front_end.load();
}

bool front_end::handle_message(uint32_t code) {
    switch (code) {
    case MSG_REDRAW: frame_hook(); break;
    case MSG_MOUNT_FLOPPY:
        if (floppy_drive_present())
            disk_inserted = 1;
        else
            alert("No floppy drive.");
        break;
    case MSG_DEBUGGER:
        if (debug_console_ready()) activate_debugger();
        break;
    case MSG_INTERRUPT:
        // Taken now: a paused machine goes on, as the switch asks it to.
        press_interrupt_switch();
        set_paused(false);
        break;
    case MSG_RESTART: restart_emulator(); break;
    case MSG_QUIT:
        if (!quit_requested()) return true;
        quit_begun = true;
        return false;
    default: break;
    }
    return true;
}

bool raise_tick_interrupts(bool picture_frozen) {
    // The sound hardware has read the buffer through the frame whose
    // vertical blanking the 60 Hz interrupt is.
    play_sound_frame(picture_frozen);
    via_raise_60hz();
    if (++second_count <= 60) return false;
    via_raise_1hz();
    second_count = 1;
    return true;
}

void reset_shell_state() {
    reset_frame_work();
    second_count = 1;
    reset_screen_refresh();
    reset_speed();
    forget_rom_choice();
    reset_sound_output();
}

void reset_emulator_state() {
    reset_platform_state();
    reset_memory_state();
    reset_cpu_state();
    reset_disk_state();
    reset_debugger_state();
    reset_macservices_state();
    reset_shell_state();
}

void init_emulator() {
    // The console first, so that the start-up's own lines reach it too.
    const bool debugger = start_in_debugger && debug_console_ready();
    power_on();
    if (debugger) activate_debugger();
}

bool floppy_drive_present() {
    return sony_drives[0].fd >= 0 || sony_drives[1].fd >= 0;
}

void restart_emulator() {
    front_end *host = current_front_end();
    if (!host || quit_begun) return;
    restarting = true;
    stop_cpu_thread();
    restarting = false;
    close_machine_files();
    reset_machine_layers();
    set_paused(false);
    set_speed(current_speed()); // the CPU's pacing, which its reset cleared
    diag_keep_errors(true);
    power_on();
    diag_keep_errors(false);
    const std::string said = diag_take_kept_errors();
    start_cpu_thread(*host);
    host->machine_restarted();
    if (!said.empty() && host->alerts_in_window()) host->alert(said.c_str());
}

bool exit_emulator() {
    stop_cpu_thread();
    stop_tick_thread();
#ifdef KESTROVA_COUNT_INSTRUCTIONS
    // Benchmark builds only: the count of the finished run, for tools/run-bench.
    diag_printf(diag_err, "guest instructions: %llu\n",
                static_cast<unsigned long long>(guest_instructions));
    diag_printf(diag_err, "first run began: %lld us\n", static_cast<long long>(first_run_began));
#endif
#ifdef KESTROVA_PROFILE_OPCODES
    // Profiling builds only: every opcode word's executions, for
    // tools/opcode-profile.
    if (const char *path = std::getenv("KESTROVA_OPCODE_PROFILE"))
        if (!write_opcode_profile(path))
            diag_printf(diag_err, "Cannot write the opcode profile %s.\n", path);
#endif
    std::string why;
    if (!screen_dump_path.empty() && !write_screen_dump(screen_dump_path, &why)) {
        diag_printf(diag_err, "Cannot write the screen dump %s: %s.\n", screen_dump_path.c_str(),
                    why.c_str());
        note_failed_write();
    }
    finish_sound_output();
    close_machine_files();
    return true;
}

namespace {

constexpr const char *no_rom_line = "No Macintosh ROM found.\n";

// A start that cannot go on: a window still opens, when there is one to be
// had, to show why (standard error has the lines too).
int fail_at_start(front_end &host) {
    diag_keep_errors(false);
    const std::string said = diag_take_kept_errors();
    if (host.alerts_in_window() && !said.empty()) host.show_start_failure(said);
    diag_finish();
    return 1;
}

} // namespace

int run_emulator(front_end &host) {
    quit_begun = false; // a run before this one in the process ended with it
    quit_by_signal = false;
    // What start-up says on standard error is shown in the window as well.
    diag_take_kept_errors();
    diag_keep_errors(true);
    if (!set_speed_from_environment()) return fail_at_start(host);
    // A ROM the user named and that cannot be used.
    if (!choose_rom()) return fail_at_start(host);
    // A reader that went away makes our writes fail, as any failed write.
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = stop_signal_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before); // the host's own threads never take them
    const bool opened = host.open();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!opened) {
        diag_keep_errors(false);
        diag_finish();
        return 1;
    }
    running_front_end = &host;

    cpu_quit = false; // a run before this one in the process ended with it
    forget_failed_writes();
    init_emulator();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread signal_thread = start_signal_thread(host);
    host.show();
    diag_keep_errors(false);
    std::string said = diag_take_kept_errors();
    // The diagnostics ROM's own screen says what a missing ROM means.
    if (const size_t at = said.find(no_rom_line); at != std::string::npos)
        said.erase(at, std::strlen(no_rom_line));
    if (!said.empty() && host.alerts_in_window()) host.alert(said.c_str());
    // A host without audio is said on standard error only: the machine runs
    // as well without it.
    start_sound_output();
    host.open_audio();
    start_tick_thread(host);
    start_cpu_thread(host);
    host.run_loop();

    diag_keep_errors(true);
    exit_emulator();
    diag_keep_errors(false);
    stop_signal_thread(signal_thread, before);
    running_front_end = nullptr;
    // A save that failed at the quit is said where the user quit, unless a
    // stop signal ended the run (nobody need be there).
    said = diag_take_kept_errors();
    if (!said.empty() && host.alerts_in_window() && !quit_by_signal && a_write_failed())
        host.show_last_alert(said + "\nWhat could not be saved is lost.");
    host.close();
    diag_finish();
    std::fflush(nullptr);
    return a_write_failed() || diag_write_failed() ? 1 : 0;
}
