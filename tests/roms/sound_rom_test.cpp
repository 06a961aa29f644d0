// The sound check ROM run headless with a sound dump: the WAV file holds one
// frame a tick, and in it each part the program played, in order, with its
// frequency, its loudness and the silence where the sound was off.
#include <gtest/gtest.h>

#include "headless_run.h"
#include "sound_analysis.h"
#include "sound_check.h"

namespace {

TEST(SoundRom, TheDumpHoldsEachPartWithItsFrequencyAndLoudness) {
    headless_options o;
    o.sound_dump = true;
    const headless_result run = run_headless_rom(rom_image_path("soundcheck"), 60, o);
    ASSERT_FALSE(run.timed_out) << run.errors.substr(0, 2000);
    EXPECT_EQ(run.exit_status, 0) << run.errors.substr(0, 2000);
    const wav_sound wav = parse_wav(run.sound);
    ASSERT_TRUE(wav.ok) << "no 16-bit mono WAV dump (" << run.sound.size() << " bytes)";
    EXPECT_EQ(wav.rate, 22255);
    // One frame a tick: whole frames only.
    EXPECT_EQ(wav.samples.size() % 370, 0u);
    expect_sound_check_parts(sound_parts(wav.samples, wav.rate, 370, 370), wav.rate, 370);
}

TEST(SoundRom, ADumpThatCannotBeWrittenMakesTheExitStatusOne) {
    headless_options o;
    o.env = {{"KESTROVA_SOUND_DUMP", "/nonexistent-folder/sound.wav"}};
    const headless_result run = run_headless_rom(rom_image_path("soundcheck"), 60, o);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.errors.find("Cannot write the sound dump /nonexistent-folder/sound.wav: "),
              std::string::npos)
        << run.errors;
}

} // namespace
