// The sound's jitter buffer: the machine's frames resampled to the device's
// rate without seams, the ring kept between its marks by doubling and
// dropping whole frames when the two clocks disagree, and silence (then a
// refill to the target) when the device runs dry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio_stream.h"

namespace {

constexpr double machine_rate = 22254.5;
constexpr int frame = 370;

std::vector<int16_t> square_frame(int period, int16_t amplitude) {
    std::vector<int16_t> f(frame);
    for (int i = 0; i < frame; i++)
        f[size_t(i)] = (i % period) < period / 2 ? amplitude : int16_t(-amplitude);
    return f;
}

// Pulls what the ring holds, in the device's periods, once it plays.
std::vector<int16_t> drain(audio_stream &s, int period = 512) {
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(static_cast<size_t>(period));
    for (int before = s.buffered(); before >= period; before = s.buffered()) {
        s.pull(chunk.data(), period);
        if (s.buffered() == before) break; // still gathering its target
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

TEST(AudioStream, ResamplingKeepsThePitchAndTheLevel) {
    for (int rate : {48000, 44100, 22050}) {
        SCOPED_TRACE(rate);
        audio_stream s;
        s.start(machine_rate, rate, frame);
        const std::vector<int16_t> f = square_frame(37, 10000);
        std::vector<int16_t> out;
        for (int i = 0; i < 12; i++) {
            s.push_frame(f.data(), frame, 0.5f);
            const std::vector<int16_t> part = drain(s);
            out.insert(out.end(), part.begin(), part.end());
        }
        std::vector<size_t> edges;
        int peak = 0;
        for (size_t i = 1; i < out.size(); i++) {
            if (out[i - 1] <= 0 && out[i] > 0) edges.push_back(i);
            peak = std::max(peak, std::abs(int(out[i])));
        }
        ASSERT_GE(edges.size(), 10u);
        const double period = double(edges.back() - edges.front()) / double(edges.size() - 1);
        EXPECT_NEAR(rate / period, machine_rate / 37, machine_rate / 37 * 0.002);
        EXPECT_EQ(peak, 5000); // the volume
    }
}

TEST(AudioStream, FramesJoinWithoutASeam) {
    audio_stream s;
    s.start(machine_rate, 48000, frame);
    // A ramp across frames, pulled at the device's pace once two frames
    // have gathered: each output sample lies between its neighbours.
    std::vector<int16_t> f(frame);
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(static_cast<size_t>(s.frame_out_samples()));
    for (int n = 0; n < 8; n++) {
        for (int i = 0; i < frame; i++)
            f[size_t(i)] = int16_t(n * frame + i);
        EXPECT_EQ(s.push_frame(f.data(), frame, 1.0f), audio_stream::QUEUED);
        if (n == 0) continue;
        s.pull(chunk.data(), int(chunk.size()));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    ASSERT_GT(out.size(), 5000u);
    for (size_t i = 1; i < out.size(); i++) {
        EXPECT_GE(out[i], out[i - 1]) << i;
        EXPECT_LE(out[i] - out[i - 1], 1) << i;
    }
}

TEST(AudioStream, TheRingStaysBetweenItsMarksWhenTheClocksDisagree) {
    struct clock_case {
        const char *name;
        double consumed_per_frame; // device samples pulled per frame pushed, in frames
    };
    const clock_case cases[] = {
        {"the device slower than the ticks", 0.98},
        {"the device faster than the ticks (60.15 against 60 Hz)", 1.0025},
        {"the device much faster", 1.05},
    };
    for (const clock_case &c : cases) {
        SCOPED_TRACE(c.name);
        audio_stream s;
        s.start(machine_rate, 48000, frame);
        const std::vector<int16_t> f = square_frame(74, 8000);
        std::vector<int16_t> out(4096);
        double owed = 0;
        int most = 0;
        for (int tick = 0; tick < 3000; tick++) {
            s.push_frame(f.data(), frame, 1.0f);
            most = std::max(most, s.buffered());
            owed += c.consumed_per_frame * s.frame_out_samples();
            const int n = int(owed);
            owed -= n;
            s.pull(out.data(), n);
        }
        EXPECT_LE(most, s.high_mark() + s.frame_out_samples() + 2);
        // Once primed, a steady producer never lets the device run dry.
        EXPECT_EQ(s.underruns, 0u);
        if (c.consumed_per_frame < 1)
            EXPECT_GT(s.dropped, 0u);
        else
            EXPECT_GT(s.doubled, 0u);
    }
}

TEST(AudioStream, RunningDryPlaysSilenceUntilTheTargetHasGathered) {
    audio_stream s;
    s.start(machine_rate, 48000, frame);
    const std::vector<int16_t> f = square_frame(10, 1000);
    std::vector<int16_t> out(size_t(s.frame_out_samples()), 7);
    s.push_frame(f.data(), frame, 1.0f);
    s.pull(out.data(), 16); // one frame is less than the target: not yet
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(out[size_t(i)], 0);
    s.push_frame(f.data(), frame, 1.0f);
    s.pull(out.data(), 16);
    EXPECT_NE(std::count(out.begin(), out.begin() + 16, int16_t(0)), 16);
    // Drained past its end: silence after what there was, and an underrun.
    std::vector<int16_t> big(size_t(4 * s.frame_out_samples()), 7);
    s.pull(big.data(), int(big.size()));
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(big.back(), 0);
    EXPECT_EQ(s.buffered(), 0);
    s.push_frame(f.data(), frame, 1.0f);
    s.pull(out.data(), 16);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(out[size_t(i)], 0) << "played before the target gathered again";
}

} // namespace
