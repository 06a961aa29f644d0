// The jitter buffer between the emulator's frames of sound and the host's
// audio device: each frame (a tick's worth at the machine's rate) is
// resampled to the device's rate by linear interpolation, with its phase
// carried from frame to frame, into a ring of device samples that the
// device's callback drains. The two clocks never agree exactly (the host's
// ticks come at 60.0 Hz, the Classic's frames at 60.15 Hz, and the device
// has its own crystal), so the ring is kept between a low and a high mark by
// whole frames: a frame that finds the ring nearly empty is played twice, one
// that finds it full is dropped. Pitch thus stays the machine's, and nothing
// piles up. Not thread-safe: the caller holds the device's lock around push
// and clear (the callback runs under it).
#pragma once

#include <cstdint>
#include <vector>

class audio_stream {
  public:
    // frame_samples samples a frame at in_rate, played at out_rate.
    void start(double in_rate, int out_rate, int frame_samples);
    void clear();

    // One frame, scaled by volume (0..1). What the ring then holds:
    // queued once, twice, or dropped.
    enum push_result { QUEUED, DOUBLED, DROPPED };
    push_result push_frame(const int16_t *samples, int count, float volume);
    // The device's callback: n samples, silence where the ring ran dry. After
    // running dry it plays silence until the ring has refilled to its
    // target again, so that one late frame costs one gap, not a stutter.
    void pull(int16_t *out, int n);

    int buffered() const { return count; }
    int frame_out_samples() const { return frame_out; }
    // The marks, in device samples: play once this much has gathered;
    // double a frame that finds less than low; drop one that finds more
    // than high.
    int target() const { return 2 * frame_out; }
    int low_mark() const { return frame_out / 2; }
    int high_mark() const { return 3 * frame_out; }

    // What happened so far (for the window's latency figures).
    uint64_t doubled = 0, dropped = 0, underruns = 0;

  private:
    void resample_into_ring(const int16_t *samples, int n, float volume);
    void put(int16_t s);

    double step = 1;  // input samples per output sample
    double phase = 0; // position of the next output sample after `last`
    int16_t last = 0; // the previous frame's last input sample
    int frame_out = 1;
    std::vector<int16_t> ring;
    int head = 0, count = 0;
    bool priming = true;
};
