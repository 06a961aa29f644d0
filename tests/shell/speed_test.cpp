// Pacing on a fake clock: the rate of a Classic at 1x, multiples of it, and
// no burst of catch-up instructions after the host was slow.
#include <gtest/gtest.h>

#include "shell/speed.h"

namespace {

// Runs slices on a simulated clock for `seconds`: each slice takes
// `slice_cost_us` of host time, then the pacer's sleep. Returns the
// instructions run.
uint64_t simulate(speed_pacer &p, int64_t &now, double seconds, int64_t slice_cost_us) {
    const int64_t end = now + int64_t(seconds * 1e6);
    uint64_t run = 0;
    while (now < end) {
        run += p.slice;
        now += slice_cost_us;
        now += p.slice_done(now);
    }
    return run;
}

TEST(Speed, ParsesTheEnvironmentValues) {
    const struct {
        const char *text;
        int multiple;
    } cases[] = {{"1", 1},  {"2", 2}, {"4", 4},   {"8", 8},    {"max", speed_all_out},
                 {"3", -1}, {"", -1}, {"16", -1}, {"MAX", -1}, {nullptr, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(parse_speed(c.text), c.multiple) << (c.text ? c.text : "null");
}

TEST(Speed, MultiplesOfAClassicOverTenSeconds) {
    for (int multiple : {1, 2, 4, 8}) {
        speed_pacer p;
        int64_t now = 5'000'000;
        p.start(multiple, now);
        const double rate = double(simulate(p, now, 10.0, 1000)) / 10.0;
        const double target = double(multiple) * classic_instructions_per_second;
        EXPECT_NEAR(rate, target, target * 0.02) << multiple << "x";
    }
}

TEST(Speed, ASlowHostBuildsUpNoBacklog) {
    speed_pacer p;
    int64_t now = 0;
    p.start(1, now);
    // Two seconds on a host that needs 50 ms for a tick's worth of work.
    const uint64_t slow = simulate(p, now, 2.0, 50'000);
    EXPECT_LT(double(slow) / 2.0, classic_instructions_per_second * 0.5);
    // Then fast again: the next second runs at the Classic's rate, not
    // faster to make up for what the slow seconds missed.
    const double rate = double(simulate(p, now, 1.0, 500));
    EXPECT_NEAR(rate, classic_instructions_per_second, classic_instructions_per_second * 0.02);
}

TEST(Speed, AllOutHasNoSlices) {
    speed_pacer p;
    p.start(speed_all_out, 0);
    EXPECT_EQ(p.slice, 0u);
}

} // namespace
