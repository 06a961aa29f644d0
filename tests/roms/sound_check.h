// What the sound check ROM plays, as a test finds it in a recording at any
// rate: silence, the main buffer's tone (22,254.5 / 37 Hz) and the
// alternate's (/ 74 Hz) at volume 7, the alternate's at volume 3 (12 dB, a
// quarter of the amplitude, below), and silence.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "sound_analysis.h"

// The parts as a failure message shows them: start, length, frequency, rms.
inline std::string describe_parts(const std::vector<sound_part> &parts) {
    std::string out = "parts:";
    for (const sound_part &p : parts) {
        char line[96];
        if (p.silent)
            std::snprintf(line, sizeof line, "\n  %zu+%zu silent", p.start, p.length);
        else
            std::snprintf(line, sizeof line, "\n  %zu+%zu %.1f Hz rms %.0f", p.start, p.length,
                          p.frequency, p.rms);
        out += line;
    }
    return out;
}

// Pieces of one tone are one part: the seam where a frame came twice or was
// dropped (its block, shorter than a part, left out) splits a part without
// silence between, and a silence of at most max_gap samples inside a part is
// a device that ran dry for a moment (not counted in the part's length). The program never plays
// one tone twice in a row, nor the same tone again after silence, so the pieces cannot belong to
// two parts.
inline std::vector<sound_part> join_pieces(const std::vector<sound_part> &parts, size_t max_gap) {
    std::vector<sound_part> out;
    for (const sound_part &p : parts) {
        if (!p.silent && !out.empty()) {
            // The tone before, with only a short silence (or none) after it.
            size_t before = out.size() - 1;
            if (out[before].silent && out[before].length <= max_gap && before > 0) before--;
            sound_part &b = out[before];
            if (!b.silent && std::fabs(b.frequency - p.frequency) < 0.01 * p.frequency &&
                std::fabs(b.rms - p.rms) < 0.1 * p.rms) {
                const double n = double(b.length), m = double(p.length);
                b.rms = std::sqrt((b.rms * b.rms * n + p.rms * p.rms * m) / (n + m));
                b.frequency = (b.frequency * n + p.frequency * m) / (n + m);
                // A silence between is not counted; a seam left out is.
                b.length =
                    before + 1 < out.size() ? b.length + p.length : p.start + p.length - b.start;
                out.resize(before + 1);
                continue;
            }
        }
        out.push_back(p);
    }
    return out;
}

// samples_per_tick: a frame at the recording's rate; tick_slack: how many
// ticks shorter than the program played it a part may be (the device may
// drop frames); gap_ticks: the longest silence that may interrupt a part (a
// device that ran dry while the host's loop was held up). A part can be
// longer: the program counts the VIA's 60 Hz flag, and on a loaded host
// several ticks can pass while its thread waits, which it counts as one.
inline void expect_sound_check_parts(const std::vector<sound_part> &all, int rate,
                                     size_t samples_per_tick, int tick_slack = 0,
                                     size_t gap_ticks = 4) {
    // Silence before the program turns the sound on, or where the host had
    // nothing to play yet, is no part of the check.
    SCOPED_TRACE(describe_parts(all));
    std::vector<sound_part> parts = join_pieces(all, gap_ticks * samples_per_tick);
    while (!parts.empty() && parts.front().silent)
        parts.erase(parts.begin());
    ASSERT_GE(parts.size(), 4u) << "fewer parts than the program played";
    const double machine_rate = 22254.5;
    const double expected[3] = {machine_rate / 37, machine_rate / 74, machine_rate / 74};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE("tone " + std::to_string(i));
        EXPECT_FALSE(parts[size_t(i)].silent);
        EXPECT_NEAR(parts[size_t(i)].frequency, expected[i], expected[i] * 0.01);
        // 30 ticks each, at least.
        EXPECT_GE(double(parts[size_t(i)].length), (30.0 - tick_slack) * double(samples_per_tick));
    }
    // The volume 7 parts are alike; volume 3 is a quarter of their amplitude.
    EXPECT_NEAR(parts[1].rms / parts[0].rms, 1.0, 0.05);
    EXPECT_NEAR(parts[1].rms / parts[2].rms, 4.0, 0.2);
    EXPECT_TRUE(parts[3].silent) << "no silence after the sound was turned off";
    (void)rate;
}
