// Named host threads. Every one starts with the stop signals blocked, so that
// a signal never interrupts an emulator thread in the middle of its work and
// only the thread that waits for them takes them.
#include <pthread.h>
#include <csignal>
#include <sched.h>

#include "platform/platform.h"

std::atomic<bool> quit_begun;

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

host_thread spawn_thread(const char *name, std::function<void()> body) {
    const sigset_t stop = stop_signal_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stop, &before); // the new thread inherits it
    host_thread t;
    t.thread = std::thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Linux limits thread names to 15 characters.
    char short_name[16] = {};
    for (int i = 0; i < 15 && name[i]; i++)
        short_name[i] = name[i];
    pthread_setname_np(t.thread.native_handle(), short_name);
    return t;
}

bool request_realtime_priority(host_thread &t) {
    sched_param p = {};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(t.thread.native_handle(), SCHED_FIFO, &p) == 0;
}
