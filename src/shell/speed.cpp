// Speed control: slices of a tick's worth of instructions.
#include "shell/speed.h"

#include <cstring>
#include <initializer_list>

int parse_speed(const char *text) {
    if (!text) return -1;
    if (std::strcmp(text, "max") == 0) return speed_all_out;
    for (int m : {1, 2, 4, 8}) {
        const char digit[2] = {char('0' + m), 0};
        if (std::strcmp(text, digit) == 0) return m;
    }
    return -1;
}

void speed_pacer::start(int multiple, int64_t now_us) {
    slice = multiple > 0 ? uint32_t(multiple) * classic_instructions_per_second / 60 : 0;
    next_tick_us = now_us + tick_period_us;
}

int64_t speed_pacer::slice_done(int64_t now_us) {
    if (now_us >= next_tick_us) {
        next_tick_us = now_us + tick_period_us;
        return 0;
    }
    const int64_t wait = next_tick_us - now_us;
    next_tick_us += tick_period_us;
    return wait;
}
