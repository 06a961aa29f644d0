// The 68-byte cursor record turned into the pixels of SDL's colour cursor.
#include "platform/host_window.h"

// Only its address matters: set_cursor shows the host's own arrow for it.
const uint8_t host_arrow_cursor[cursor_record_size] = {16, 1, 0, 0};

namespace {
constexpr uint32_t opaque_black = 0xFF000000;
constexpr uint32_t opaque_white = 0xFFFFFFFF;
constexpr uint32_t transparent = 0x00000000;
} // namespace

void cursor_pixels(const uint8_t record[cursor_record_size], uint32_t argb[256]) {
    const uint8_t *image = record + 4;
    const uint8_t *mask = record + 36;
    for (int row = 0; row < 16; row++)
        for (int column = 0; column < 16; column++) {
            const int byte = row * 2 + column / 8;
            const int bit = 0x80 >> (column % 8);
            const bool set = image[byte] & bit;
            const bool masked = mask[byte] & bit;
            argb[row * 16 + column] = set ? opaque_black : masked ? opaque_white : transparent;
        }
}
