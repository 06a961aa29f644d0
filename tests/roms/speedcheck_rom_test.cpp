// The speed the 68000 runs at, as a program inside the machine measures it
// against the Macintosh clock: paced at 1x it is a real Classic's rate.
#include <gtest/gtest.h>

#include <cstdlib>

#include "headless_run.h"
#include "shell/speed.h"

namespace {

// The measured rate at KESTROVA_SPEED=speed. A loaded host can only hold
// the 68000 back, never speed it up past its pace: a second slower than
// least is measured again, twice at most.
double measured_rate(const char *speed, double least) {
    double rate = -1;
    for (int attempt = 0; attempt < 3 && rate < least; attempt++) {
        setenv("KESTROVA_SPEED", speed, 1);
        const headless_result run = run_headless_rom(rom_image_path("speedcheck"), 60);
        unsetenv("KESTROVA_SPEED");
        EXPECT_FALSE(run.timed_out) << speed << ": " << run.errors.substr(0, 2000);
        EXPECT_EQ(run.exit_status, 0) << speed << ": " << run.errors.substr(0, 2000);
        if (run.timed_out || run.exit_status != 0) return -1;
        rate = screen_be32(run);
    }
    return rate;
}

TEST(SpeedCheckRom, OneTimesRunsAtAClassicsRate) {
    const double rate = measured_rate("1", classic_instructions_per_second * 0.90);
    EXPECT_NEAR(rate, classic_instructions_per_second, classic_instructions_per_second * 0.10);
}

TEST(SpeedCheckRom, EachMultipleRunsAtThatManyClassics) {
    for (const char *multiple : {"2", "4", "8"}) {
        const double wanted = std::atoi(multiple) * double(classic_instructions_per_second);
        EXPECT_NEAR(measured_rate(multiple, wanted * 0.90), wanted, wanted * 0.10)
            << multiple << "x";
    }
}

TEST(SpeedCheckRom, AllOutIsFarFaster) {
    EXPECT_GT(measured_rate("max", 4.0 * classic_instructions_per_second + 1),
              4.0 * classic_instructions_per_second);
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
