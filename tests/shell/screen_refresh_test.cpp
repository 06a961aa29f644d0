// Block-by-block refresh: pixel expansion, the change test and the forced
// redraw of unchanged blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "shell/screen_refresh.h"

namespace {

std::vector<int> drawn;
void note_block(int b) {
    drawn.push_back(b);
}

class ScreenRefresh : public ::testing::Test {
  protected:
    // The frame buffer plus the 128 bytes the last block reads behind it.
    std::vector<uint8_t> screen = std::vector<uint8_t>(screen_blocks * 512, 0);
    std::vector<uint8_t> bitmap = std::vector<uint8_t>(bitmap_width * bitmap_height, 0x55);

    void SetUp() override {
        build_pixel_table();
        std::memset(block_sum, 0, sizeof block_sum);
        std::memset(block_age, 0, sizeof block_age);
        drawn.clear();
    }
    void refresh() { refresh_screen(screen.data(), bitmap.data(), note_block); }
};

TEST_F(ScreenRefresh, ByteExpandsToEightPixelsLeftmostFirst) {
    const uint8_t expected[8] = {0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0x00};
    EXPECT_EQ(std::memcmp(pixel_table[0xA5], expected, 8), 0);
    screen[64 * 9 + 3] = 0xA5; // line 9, bytes 3: block 1
    refresh();
    ASSERT_EQ(drawn, std::vector<int>{1});
    EXPECT_EQ(std::memcmp(&bitmap[9 * bitmap_width + 3 * 8], expected, 8), 0);
}

TEST_F(ScreenRefresh, UnchangedBlocksAreRedrawnEveryNineteenRefreshes) {
    // All white: the checksum equals the initial 0, so the first drawing is
    // the forced one on the 20th refresh, then every 19 refreshes.
    std::vector<int> refreshes_with_block0;
    for (int n = 1; n <= 60; n++) {
        drawn.clear();
        refresh();
        if (!drawn.empty()) {
            EXPECT_EQ(drawn.size(), size_t(screen_blocks));
            refreshes_with_block0.push_back(n);
        }
    }
    EXPECT_EQ(refreshes_with_block0, (std::vector<int>{20, 39, 58}));
}

TEST_F(ScreenRefresh, AChangeIsDrawnOnTheNextRefreshOnly) {
    screen[42 * 512] = 0xFF; // the last block
    refresh();
    EXPECT_EQ(drawn, std::vector<int>{42});
    drawn.clear();
    refresh();
    EXPECT_TRUE(drawn.empty());
}

TEST_F(ScreenRefresh, AForcedRedrawKeepsTheOldChecksum) {
    // Block 5 drawn on refresh 1, then forced on refresh 20, when it has just
    // changed: the forced drawing does not take in the new sum, so refresh 21
    // draws the block once more, and then it rests for 19 refreshes.
    screen[5 * 512] = 0x01;
    std::vector<int> refreshes_with_block5;
    for (int n = 1; n <= 45; n++) {
        if (n == 20) screen[5 * 512] = 0x02;
        drawn.clear();
        refresh();
        if (std::find(drawn.begin(), drawn.end(), 5) != drawn.end())
            refreshes_with_block5.push_back(n);
    }
    EXPECT_EQ(refreshes_with_block5, (std::vector<int>{1, 20, 21, 40}));
}

} // namespace
