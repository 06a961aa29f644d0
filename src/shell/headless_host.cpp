// The emulator without a window, for tests, benchmarks and machines without a
// display: the tick thread does the 60 Hz work that needs no screen, and
// SIGINT, SIGTERM or SIGHUP shut down in order.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>

#include "macservices/macservices.h"
#include "shell/emulator.h"

namespace {

std::atomic<bool> quit_requested;
int second_count = 1;

// The part of the 60 Hz frame work that needs no screen: the VIA's tick on
// every call and its one-second interrupt on every 60th.
void headless_frame_work() {
    via_raise_60hz();
    if (++second_count > 60) {
        via_raise_1hz();
        second_count = 1;
    }
}

} // namespace

bool headless_requested() {
    const char *h = std::getenv("KESTROVA_HEADLESS");
    if (h && std::strcmp(h, "1") == 0) return true;
    const char *display = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return !(display && *display) && !(wayland && *wayland);
}

int run_headless() {
    // The signals are taken by this thread alone, so that the emulator
    // threads are never interrupted in the middle of their work.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    set_quit_poster([] { quit_requested = true; });
    init_emulator();
    start_tick_thread(headless_frame_work);
    start_cpu_thread(post_quit_request);

    const timespec poll = {0, 50 * 1000 * 1000};
    while (!quit_requested) {
        if (sigtimedwait(&stop_signals, nullptr, &poll) > 0) break;
    }
    set_quit_poster(nullptr);
    exit_emulator();
    return 0;
}
