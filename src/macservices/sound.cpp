// The sound device: turns the selected RAM buffer into one frame of 16-bit
// samples at the volume the VIA's port A sets.
#include "macservices/sound.h"

#include <cstring>

#include "memory/memory.h"

// 256 / 2^((7 - v) / 2), rounded: 3 dB a step.
const int16_t sound_volume_factor[8] = {23, 32, 45, 64, 91, 128, 181, 256};

std::atomic<uint8_t> sound_port_a, sound_port_b;

static_assert(sound_main_buffer + 2 * sound_frame_samples <= ram_size &&
                  sound_alternate_buffer + 2 * sound_frame_samples <= ram_size,
              "both sound buffers lie inside RAM");

void reset_sound() {
    sound_port_a = 0xFF;
    sound_port_b = 0xFF;
}

void sound_frame(int16_t out[sound_frame_samples], bool silent) {
    const uint8_t a = sound_port_a.load(std::memory_order_relaxed);
    const uint8_t b = sound_port_b.load(std::memory_order_relaxed);
    if (silent || (b & sound_off_line) || !mac_ram) {
        std::memset(out, 0, sizeof(int16_t) * sound_frame_samples);
        return;
    }
    // The 68000 may be writing the buffer meanwhile (memory.h).
    uint8_t words[2 * sound_frame_samples];
    read_shared_ram(words, (a & sound_main_page_line) ? sound_main_buffer : sound_alternate_buffer,
                    sizeof words);
    const int factor = sound_volume_factor[a & sound_volume_lines];
    for (int i = 0; i < sound_frame_samples; i++)
        out[i] = int16_t((int(words[2 * i]) - 0x80) * factor);
}
