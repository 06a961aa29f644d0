// The speed the 68000 runs at, as a program inside the machine measures it
// against the Macintosh clock: paced at 1x it is a real Classic's rate.
#include <gtest/gtest.h>

#include <cstdlib>

#include "headless_run.h"
#include "shell/speed.h"

namespace {

// Every test puts a speed in KESTROVA_SPEED, runs the speedcheck image and clears the variable
// before its first check, since a failed ASSERT returns at once and would leave the setting to the
// next test. The image's result, read by screen_be32, is compared as instructions per second with
// classic_instructions_per_second.
TEST(SpeedCheckRom, OneTimesRunsAtAClassicsRate) {
    setenv("KESTROVA_SPEED", "1", 1);
    const headless_result run = run_headless_rom(rom_image_path("speedcheck"), 60);
    unsetenv("KESTROVA_SPEED");
    ASSERT_FALSE(run.timed_out) << run.errors.substr(0, 2000);
    EXPECT_EQ(run.exit_status, 0) << run.errors.substr(0, 2000);
    const double rate = screen_be32(run);
    EXPECT_NEAR(rate, classic_instructions_per_second, classic_instructions_per_second * 0.10);
}

TEST(SpeedCheckRom, EachMultipleRunsAtThatManyClassics) {
    for (const char *multiple : {"2", "4", "8"}) {
        setenv("KESTROVA_SPEED", multiple, 1);
        const headless_result run = run_headless_rom(rom_image_path("speedcheck"), 60);
        unsetenv("KESTROVA_SPEED");
        ASSERT_FALSE(run.timed_out) << multiple;
        EXPECT_EQ(run.exit_status, 0) << multiple << ": " << run.errors.substr(0, 2000);
        // For "4" the target is four times the Classic's rate. The tolerance is a tenth of the
        // target, so it grows with the multiple.
        const double wanted = std::atoi(multiple) * double(classic_instructions_per_second);
        EXPECT_NEAR(screen_be32(run), wanted, wanted * 0.10) << multiple << "x";
    }
}

TEST(SpeedCheckRom, AllOutIsFarFaster) {
    setenv("KESTROVA_SPEED", "max", 1);
    const headless_result run = run_headless_rom(rom_image_path("speedcheck"), 60);
    unsetenv("KESTROVA_SPEED");
    ASSERT_FALSE(run.timed_out);
    // Only a lower bound: unpaced, the rate depends on the host.
    EXPECT_GT(screen_be32(run), 4u * classic_instructions_per_second);
}

TEST(SpeedCheckRom, AnUnknownSpeedIsRefused) {
    setenv("KESTROVA_SPEED", "3", 1);
    const headless_result run = run_headless_rom(rom_image_path("speedcheck"), 60);
    unsetenv("KESTROVA_SPEED");
    // Status 1 also rules out a killed run, which leaves -1.
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("KESTROVA_SPEED must be 1, 2, 4, 8 or max"), std::string::npos)
        << run.errors;
}

} // namespace
