// Reading the machine's sound back: a 16-bit mono WAV file (the sound dump)
// or raw samples (SDL's disk audio driver), cut into the parts a ROM program
// played, each with its frequency and loudness.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wav_sound {
    bool ok = false; // a PCM, mono, 16-bit WAV file
    int rate = 0;
    std::vector<int16_t> samples;
};
wav_sound parse_wav(const std::string &bytes);

// Little-endian 16-bit samples as SDL's disk driver writes them.
std::vector<int16_t> raw_samples(const std::string &bytes);

// A stretch of the sound that is silent throughout, or a tone of one
// frequency and loudness.
struct sound_part {
    bool silent;
    size_t start, length; // in samples
    double frequency;     // Hz, from the spacing of its rising edges
    double rms;           // root mean square of the samples
};

// Cuts samples into parts: silence where block_samples samples in a row are
// (almost) zero; a tone part ends where its loudness or period changes. A
// part shorter than min_samples (the seam between two) is left out.
std::vector<sound_part> sound_parts(const std::vector<int16_t> &samples, int rate,
                                    size_t block_samples, size_t min_samples);
