// Conversion of the Macintosh's 1-bit frame buffer into the host's 8-bit
// bitmap, block by block, redrawing only what changed.
#pragma once

#include <cstdint>

#include "memory/mac_screen.h"

constexpr uint32_t mac_screen_address = MAC_SCREEN_ADDRESS;
constexpr int screen_blocks = 43; // of 8 lines: 344 lines, two past the screen
constexpr int bitmap_width = 512;
constexpr int bitmap_height = 344;

// Entry v, byte j (j = 0 leftmost): 0x00 (black) where bit 7 - j of v is set.
extern uint8_t pixel_table[256][8];
extern uint32_t block_sum[screen_blocks];
extern uint32_t block_age[screen_blocks];

void build_pixel_table();
// The blocks' checksums and ages as at the start of the process.
void reset_screen_refresh();

// Converts the changed blocks of the screen at mac_screen into bitmap_bits
// (512 bytes a row) and calls draw_block for each block it converted. A block
// is converted when its checksum changes, and otherwise on the 19th refresh
// after it was last drawn.
void refresh_screen(const uint8_t *mac_screen, uint8_t *bitmap_bits, void (*draw_block)(int block));
