// The hello ROM run headless: it must end by itself through hostret, with
// its test pattern on the screen and no complaint from the CPU on the way.
#include <gtest/gtest.h>

#include "memory/mac_screen.h"
#include "headless_run.h"

namespace {

constexpr int width = MAC_SCREEN_WIDTH, height = MAC_SCREEN_HEIGHT;

// The pattern from its description, pixel by pixel: 8 x 8 cells with the
// top-left one white, inside a one-pixel black frame.
bool expected_black(int x, int y) {
    if (x == 0 || y == 0 || x == width - 1 || y == height - 1) return true;
    return (x / 8 + y / 8) % 2 == 1;
}

bool dumped_black(const std::vector<uint8_t> &screen, int x, int y) {
    return (screen[size_t(y * 64 + x / 8)] >> (7 - x % 8)) & 1;
}

TEST(HelloRom, EndsWithTheCheckerboardAndBorderOnScreen) {
    const headless_result run = run_headless_rom(rom_image_path("hello"), 60);
    ASSERT_FALSE(run.timed_out) << "the program did not end by itself\n"
                                << run.errors.substr(0, 2000);
    EXPECT_EQ(run.exit_status, 0);
    for (const char *complaint :
         {"Illegal instruction", "Unimplemented instruction", "terribly stupid"})
        EXPECT_EQ(run.errors.find(complaint), std::string::npos) << run.errors.substr(0, 2000);
    ASSERT_EQ(run.screen.size(), size_t(64 * height)) << "no screen dump";

    int wrong = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (dumped_black(run.screen, x, y) != expected_black(x, y) && wrong++ == 0)
                first_x = x, first_y = y;
    EXPECT_EQ(wrong, 0) << "pixels differ from the pattern, the first at (" << first_x << ", "
                        << first_y << ")";
}

} // namespace
