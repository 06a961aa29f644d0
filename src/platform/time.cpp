// Time: the monotonic clock, sleeping, and the emulated machine's real-time
// clock as the host clock plus a kept offset.
#include <atomic>
#include <ctime>

#include "platform/platform.h"

namespace {
// Difference between the emulated clock and the host clock, in seconds.
std::atomic<int64_t> clock_offset;
} // namespace

int64_t system_time() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void snooze(int64_t microseconds) {
    if (microseconds <= 0) return;
    timespec ts{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int64_t real_time_clock() {
    return int64_t(time(nullptr)) + clock_offset.load();
}

void set_real_time_clock(int64_t seconds_since_1970) {
    clock_offset.store(seconds_since_1970 - int64_t(time(nullptr)));
}

int64_t real_time_clock_offset() {
    return clock_offset.load();
}

void set_real_time_clock_offset(int64_t seconds) {
    clock_offset.store(seconds);
}
