// The Classic's sound: a buffer of 370 words in RAM that the video circuit
// reads one word a scan line, 370 lines a frame at 60.15 frames a second, so
// 22,254.5 samples a second. Each word's high byte is an unsigned 8-bit
// sample (0x80 is silence); its low byte is not sound. VIA port A chooses
// the buffer and the volume, port B's bit 7 turns the sound off; the VIA's
// row hands the levels of those lines to this device.
#pragma once

#include <atomic>
#include <cstdint>

#include "memory/mac_sound.h"

constexpr uint32_t sound_main_buffer = MAC_SOUND_MAIN_BUFFER;
constexpr uint32_t sound_alternate_buffer = MAC_SOUND_ALTERNATE_BUFFER;
constexpr int sound_frame_samples = MAC_SOUND_FRAME_SAMPLES;
// The hardware's rate, and the whole number a WAV file carries.
constexpr double sound_sample_rate = 22254.5;
constexpr int sound_wav_rate = 22255;

constexpr uint8_t sound_main_page_line = MAC_SOUND_MAIN_PAGE;
constexpr uint8_t sound_volume_lines = MAC_SOUND_VOLUME;
constexpr uint8_t sound_off_line = MAC_SOUND_OFF;

// The volume's eight steps as the factor (out of 256) a sample's distance
// from 0x80 is multiplied by on its way to a 16-bit sample. The hardware's
// attenuator is not linear; each step here is 3 dB (an amplitude of 1/sqrt 2
// of the one above), so volume 7 is full scale and volume 0 is 21 dB below
// it, quiet but not silent.
extern const int16_t sound_volume_factor[8];

// The levels of the port lines as the VIA drives them (an undriven line, one
// its data-direction register leaves an input, reads high).
extern std::atomic<uint8_t> sound_port_a, sound_port_b;

// The power-on state: every line undriven, hence high (main buffer, volume
// 7, sound off).
void reset_sound();

// One frame: the 370 samples of the selected buffer scaled by the volume, as
// signed 16-bit samples; silence (zeros) while sound is off or when silent
// is asked. Reads RAM as the 68000 left it (another thread may be writing
// it: a frame caught half-written is heard for one frame).
void sound_frame(int16_t out[sound_frame_samples], bool silent);
