/*
 * Turns WAV or raw bytes into samples and splits them into silent and sounding parts. The samples
 * are measured in fixed blocks, and a new part begins at the first block that no longer resembles
 * the one its part started with. Each finished part is then measured again as a whole for its
 * loudness and frequency.
 */
#include "sound_analysis.h"

#include <cmath>
#include <cstring>

namespace {

// Goes from the highest byte down: 0x44 0xAC gives 0xAC44, or 44100. The caller makes sure the
// bytes exist.
uint32_t le(const std::string &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

struct block_measure {
    bool silent;
    double rms;
    double period; // samples between rising edges; 0 when fewer than two
};

// Rising edges: a sample at or below zero followed by one above it.
std::vector<size_t> rising_edges(const std::vector<int16_t> &s, size_t from, size_t to) {
    std::vector<size_t> edges;
    for (size_t i = from + 1; i < to; i++)
        if (s[i - 1] <= 0 && s[i] > 0) edges.push_back(i);
    return edges;
}

// Needs to > from, as the sum is divided by the sample count.
block_measure measure(const std::vector<int16_t> &s, size_t from, size_t to) {
    double sum = 0;
    int peak = 0;
    for (size_t i = from; i < to; i++) {
        sum += double(s[i]) * s[i];
        peak = std::max(peak, std::abs(int(s[i])));
    }
    block_measure m;
    m.rms = std::sqrt(sum / double(to - from));
    m.silent = peak <= 2;
    const std::vector<size_t> edges = rising_edges(s, from, to);
    // n edges span n - 1 periods: edges at 10, 47 and 84 give 74 / 2 = 37 samples.
    m.period =
        edges.size() >= 2 ? double(edges.back() - edges.front()) / double(edges.size() - 1) : 0;
    return m;
}

bool alike(const block_measure &a, const block_measure &b) {
    if (a.silent || b.silent) return a.silent == b.silent;
    return std::fabs(a.rms - b.rms) < 0.1 * std::max(a.rms, b.rms) &&
           std::fabs(a.period - b.period) < 0.05 * std::max(a.period, b.period);
}

} // namespace

wav_sound parse_wav(const std::string &b) {
    wav_sound w;
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0 ||
        b.compare(12, 4, "fmt ") != 0 || b.compare(36, 4, "data") != 0)
        return w;
    if (le(b, 20, 2) != 1 || le(b, 22, 2) != 1 || le(b, 34, 2) != 16) return w;
    const uint32_t data = le(b, 40, 4);
    // The size check above keeps the subtraction from wrapping. The RIFF size leaves out its first
    // 8 bytes, hence 36 rather than 44.
    if (data > b.size() - 44 || le(b, 4, 4) != 36 + data) return w;
    w.rate = int(le(b, 24, 4));
    w.samples = raw_samples(b.substr(44, data));
    w.ok = true;
    return w;
}

std::vector<int16_t> raw_samples(const std::string &b) {
    // An odd last byte is dropped.
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = int16_t(le(b, 2 * i, 2));
    return s;
}

std::vector<sound_part> sound_parts(const std::vector<int16_t> &samples, int rate,
                                    size_t block_samples, size_t min_samples) {
    std::vector<sound_part> parts;
    size_t start = 0;
    block_measure first{};
    auto close = [&](size_t end) {
        if (end - start < min_samples) return;
        const block_measure m = measure(samples, start, end);
        sound_part p = {first.silent, start, end - start, 0, m.rms};
        if (!p.silent && m.period > 0) p.frequency = rate / m.period;
        parts.push_back(p);
    };
    for (size_t at = 0; at + block_samples <= samples.size(); at += block_samples) {
        const block_measure m = measure(samples, at, at + block_samples);
        // Later blocks are compared with the part's first block, not with the previous one, so a
        // slow drift still ends the part.
        if (at == 0) {
            first = m;
        } else if (!alike(first, m)) {
            close(at);
            start = at;
            first = m;
        }
    }
    // Ends the last part at its last whole block: with 1000 samples, blocks of 370 and start 370,
    // the end is 1000 - 630 % 370 = 740.
    close(samples.size() - (samples.size() - start) % block_samples);
    return parts;
}
