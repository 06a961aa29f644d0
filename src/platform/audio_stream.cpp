#include "platform/audio_stream.h"

#include <algorithm>
#include <cmath>

void audio_stream::start(double in_rate, int out_rate, int frame_samples) {
    step = in_rate / out_rate;
    frame_out = std::max(1, int(std::lround(frame_samples / step)));
    // Room for the high mark plus two doubled frames, whatever comes.
    ring.assign(size_t(5 * frame_out + 4), 0);
    clear();
}

void audio_stream::clear() {
    head = count = 0;
    phase = 0;
    last = 0;
    priming = true;
}

void audio_stream::put(int16_t s) {
    if (count == int(ring.size())) return; // never: the marks keep it below
    ring[size_t((head + count) % int(ring.size()))] = s;
    count++;
}

// The input as a line through its samples, `last` at position 0 and the
// frame's sample i at i + 1; output samples every `step`.
void audio_stream::resample_into_ring(const int16_t *samples, int n, float volume) {
    while (phase < n) {
        const int i = int(phase);
        const double frac = phase - i;
        const double a = i == 0 ? last : samples[i - 1];
        const double b = samples[i];
        const double v = (a + (b - a) * frac) * volume;
        put(int16_t(std::clamp(std::lround(v), -32768L, 32767L)));
        phase += step;
    }
    phase -= n;
    last = samples[n - 1];
}

audio_stream::push_result audio_stream::push_frame(const int16_t *samples, int n, float volume) {
    if (n <= 0 || ring.empty()) return DROPPED;
    if (count > high_mark()) {
        dropped++;
        return DROPPED;
    }
    const bool twice = !priming && count < low_mark();
    resample_into_ring(samples, n, volume);
    if (!twice) return QUEUED;
    resample_into_ring(samples, n, volume);
    doubled++;
    return DOUBLED;
}

void audio_stream::pull(int16_t *out, int n) {
    if (priming && count >= target()) priming = false;
    int i = 0;
    if (!priming) {
        const int size = int(ring.size());
        for (; i < n && count > 0; i++, count--) {
            out[i] = ring[size_t(head)];
            head = (head + 1) % size;
        }
        if (i < n) {
            underruns++;
            priming = true;
        }
    }
    std::fill(out + i, out + n, int16_t(0));
}
