// Speed control: the 68000 paced at a multiple of a real Classic, or all
// out. The pacing runs the 68000 in slices of one 60 Hz tick's worth of
// instructions and sleeps out the rest of each tick; a slow host never
// builds up a backlog of owed instructions.
#pragma once

#include <cstdint>

// A real Classic's 7.8336 MHz 68000 averages about 0.70 million
// instructions a second on mixed integer code.
constexpr uint32_t classic_instructions_per_second = 700000;
constexpr int64_t tick_period_us = 16666;

// The speeds of the "Speed" menu; 0 is "All Out".
constexpr int speed_all_out = 0;

// Multiple of a Classic from a KESTROVA_SPEED value: "1", "2", "4", "8" or
// "max"; -1 for anything else.
int parse_speed(const char *text);

// Instructions per 60 Hz tick at a multiple of a Classic; 0 when all out.
uint32_t slice_for(int multiple);

// The pacing of one run, on a clock the caller supplies (microseconds).
struct speed_pacer {
    uint32_t slice = 0;       // instructions per tick; 0 when all out
    int64_t next_tick_us = 0; // when the next slice may start

    void start(int multiple, int64_t now_us);
    // After a slice has run: how long to sleep before the next one. A slice
    // that ran late starts the next one at once, owing nothing.
    int64_t slice_done(int64_t now_us);
};

// ---- the emulator's speed ----

// The multiple of a Classic the 68000 runs at (speed_all_out for all out).
// From any thread; the CPU thread picks it up at its next slice.
void set_speed(int multiple);
int current_speed();
// KESTROVA_SPEED, or all out when it is not set; false (with a one-line
// message) for a value it does not know.
bool set_speed_from_environment();
// The CPU's hook at the end of a paced slice: sleeps out the tick.
void speed_slice_done();
// All out, with no pacer started; the CPU's pacing follows.
void reset_speed();

// Pause holds the 68000 at an instruction boundary, as a debugger stop does,
// while the front end goes on; from any thread.
void set_paused(bool paused);
bool paused();
