#include "shell/screen_refresh.h"

#include <cstring>

#include "memory/memory.h"

uint8_t pixel_table[256][8];
uint32_t block_sum[screen_blocks];
uint32_t block_age[screen_blocks];

namespace {

constexpr int block_source_bytes = 512; // 8 lines of 64 bytes
constexpr int block_bitmap_bytes = 8 * bitmap_width;

// A cheap change test: the block's 128 words summed in host order, wrapping.
uint32_t block_checksum(const uint8_t *s) {
    uint32_t sum = 0;
    for (int i = 0; i < block_source_bytes; i += 4) {
        uint32_t w;
        std::memcpy(&w, s + i, 4);
        sum += w;
    }
    return sum;
}

} // namespace

void build_pixel_table() {
    for (int v = 0; v < 256; v++)
        for (int j = 0; j < 8; j++)
            pixel_table[v][j] = (v & (0x80 >> j)) ? 0x00 : 0xFF;
}

void reset_screen_refresh() {
    std::memset(block_sum, 0, sizeof block_sum);
    std::memset(block_age, 0, sizeof block_age);
}

// The 68000 draws into the screen while this runs, on another thread: each
// block is read once, as read_shared reads guest memory, and checked and
// converted from that copy, so that the picture drawn is the one checked.
void refresh_screen(const uint8_t *screen, uint8_t *d, void (*draw_block)(int block)) {
    const uint8_t *from = screen;
    for (int b = 0; b < screen_blocks; b++, from += block_source_bytes, d += block_bitmap_bytes) {
        uint8_t s[block_source_bytes];
        read_shared(s, from, block_source_bytes);
        if (++block_age[b] < 20) {
            const uint32_t sum = block_checksum(s);
            if (sum == block_sum[b]) continue;
            block_sum[b] = sum;
        }
        block_age[b] = 1;
        for (int i = 0; i < block_source_bytes; i++)
            std::memcpy(d + 8 * i, pixel_table[s[i]], 8);
        draw_block(b);
    }
}
