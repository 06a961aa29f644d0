// init_emulator and exit_emulator in their fixed orders, and the threads.
#include "shell/emulator.h"

#include <atomic>
#include <cstdio>

#include "cpu/newcpu.h"
#include "debugger/debugger.h"
#include "disk/drivers.h"
#include "disk/image_open.h"
#include "macservices/macservices.h"
#include "memory/memory.h"
#include "platform/platform.h"
#include "shell/options.h"

namespace {

host_thread cpu_thread;
host_thread tick_thread;
std::atomic<bool> cpu_thread_running;
std::atomic<bool> tick_thread_stop;
std::function<void()> quit_poster;

// Asks the run loop to end at an instruction boundary (never inside a host
// call) and waits for it; a 68000 routine that a host call runs and that
// never returns is left behind after two seconds.
void stop_cpu_thread() {
    if (!cpu_thread.thread.joinable()) return;
    cpu_request_quit();
    for (int waited = 0; cpu_thread_running && waited < 2000; waited++)
        snooze(1000);
    if (cpu_thread_running) {
        std::fputs("The 68000 thread does not stop; quitting anyway.\n", stderr);
        cpu_thread.thread.detach();
    } else {
        cpu_thread.thread.join();
    }
}

void stop_tick_thread() {
    if (!tick_thread.thread.joinable()) return;
    tick_thread_stop = true;
    tick_thread.thread.join();
}

} // namespace

void set_quit_poster(std::function<void()> post_quit) {
    quit_poster = std::move(post_quit);
}

void post_quit_request() {
    if (quit_poster) quit_poster();
}

void init_emulator() {
    install_machine_hooks();
    init_memory();
    load_pram();
    open_floppy();
    open_image_files();
    build_cpu_tables();
    cpu_reset();
    if (start_in_debugger) activate_debugger();
}

void start_tick_thread(std::function<void()> frame_work) {
    tick_thread_stop = false;
    tick_thread = spawn_thread("Kestrova 60Hz Ticks", [frame_work] {
        while (!tick_thread_stop) {
            frame_work();
            snooze(16666);
        }
    });
}

void start_cpu_thread(std::function<void()> on_return) {
    cpu_thread_running = true;
    cpu_thread = spawn_thread("Kestrova 68000", [on_return] {
        cpu_run(true);
        cpu_thread_running = false;
        on_return();
    });
}

bool exit_emulator() {
    stop_cpu_thread();
    stop_tick_thread();
#ifdef KESTROVA_COUNT_INSTRUCTIONS
    // Benchmark builds only: the count of the finished run, for tools/run-bench.
    std::fprintf(stderr, "guest instructions: %llu\n",
                 static_cast<unsigned long long>(guest_instructions));
#endif
    if (!screen_dump_path.empty() && !write_screen_dump(screen_dump_path))
        std::fprintf(stderr, "Cannot write the screen dump %s.\n", screen_dump_path.c_str());
    close_image_files();
    close_floppy();
    save_pram();
    image_fclose_all();
    std::fflush(nullptr);
    post_quit_request();
    return true;
}
