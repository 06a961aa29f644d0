// Speed control: slices of a tick's worth of instructions.
#include "shell/speed.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cpu/newcpu.h"
#include "platform/platform.h"

int parse_speed(const char *text) {
    if (!text) return -1;
    if (std::strcmp(text, "max") == 0) return speed_all_out;
    for (int m : {1, 2, 4, 8}) {
        // The whole string must match, so "3", "04" and "2x" all fall through to -1.
        const char digit[2] = {char('0' + m), 0};
        if (std::strcmp(text, digit) == 0) return m;
    }
    return -1;
}

uint32_t slice_for(int multiple) {
    // Multiplying before dividing keeps the fraction: 8 gives 93333, where 8 times a rounded 11666
    // would give 93328.
    return multiple > 0 ? uint32_t(multiple) * classic_instructions_per_second / 60 : 0;
}

void speed_pacer::start(int multiple, int64_t now_us) {
    slice = slice_for(multiple);
    next_tick_us = now_us + tick_period_us;
}

int64_t speed_pacer::slice_done(int64_t now_us) {
    // A late slice restarts the deadline from now, which drops the lost time instead of catching
    // up.
    if (now_us >= next_tick_us) {
        next_tick_us = now_us + tick_period_us;
        return 0;
    }
    const int64_t wait = next_tick_us - now_us;
    // Steps from the old deadline, not from now, so oversleeping doesn't accumulate: at 10000 with
    // a deadline of 16666, the wait is 6666 and the next deadline 33332.
    next_tick_us += tick_period_us;
    return wait;
}

namespace {

std::atomic<int> chosen_speed{speed_all_out};
// The CPU thread's own: the pacer and the speed it was started for.
speed_pacer pacer;
// -1 equals no speed parse_speed accepts, so the first paced slice starts the pacer.
int pacer_speed = -1;

} // namespace

void set_speed(int multiple) {
    chosen_speed = multiple;
    cpu_set_pacing(slice_for(multiple));
}

int current_speed() {
    return chosen_speed;
}

bool set_speed_from_environment() {
    const char *text = std::getenv("KESTROVA_SPEED");
    if (!text) return true;
    const int multiple = parse_speed(text);
    if (multiple < 0) {
        std::fprintf(stderr, "KESTROVA_SPEED must be 1, 2, 4, 8 or max, not \"%s\".\n", text);
        return false;
    }
    set_speed(multiple);
    return true;
}

void speed_slice_done() {
    const int multiple = chosen_speed;
    const int64_t now = system_time();
    // The slice just ended has no deadline at the new speed, so this returns without sleeping.
    if (multiple != pacer_speed) { // a new speed times from here
        pacer.start(multiple, now);
        pacer_speed = multiple;
        return;
    }
    const int64_t wait = pacer.slice_done(now);
    if (wait > 0) snooze(wait);
}

// pacer and pacer_speed are plain variables, so this must not overlap speed_slice_done on another
// thread.
void reset_speed() {
    chosen_speed = speed_all_out;
    if (cpu_pacing() != 0) cpu_set_pacing(0);
    pacer = {};
    pacer_speed = -1;
}

void set_paused(bool on) {
    cpu_set_paused(on);
}

bool paused() {
    return cpu_paused();
}
