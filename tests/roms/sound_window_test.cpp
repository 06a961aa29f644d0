// The sound check ROM in the window on a private X server, its sound played
// through SDL's disk audio driver (a file written at the device's pace): the
// file holds each part the program played with its frequency and loudness,
// and so does the sound dump of the same run. With the sound off the audio
// device is never opened. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "support/x_display.h"
#include "sound_analysis.h"
#include "sound_check.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class SoundWindow : public ::testing::Test {
  protected:
    x_display *x = nullptr;
    fs::path work;

    void SetUp() override {
        x = new x_display;
        if (!x->ok()) GTEST_SKIP() << "window tests skipped: " << x->why_not();
        work = fs::temp_directory_path() /
               ("kestrova-sound-window-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work / "config" / "kestrova");
    }
    void TearDown() override {
        delete x;
        if (!work.empty() && !HasFailure()) fs::remove_all(work);
    }

    // Runs the sound check in the window to its end; its exit status.
    int run(const std::string &settings) {
        std::ofstream(work / "config" / "kestrova" / "settings") << settings;
        const int pid = start_process(
            {KESTROVA_BINARY, "-r", KESTROVA_SOUNDCHECK_ROM, "-p", (work / "PRAM").string()},
            {"DISPLAY=" + x->name(), "XDG_CONFIG_HOME=" + (work / "config").string(),
             "KESTROVA_HEADLESS=0", "KESTROVA_SOUND_DUMP=sound.wav", "SDL_AUDIODRIVER=disk",
             "SDL_DISKAUDIOFILE=" + (work / "device.raw").string(), "SDL_RENDER_DRIVER=software",
             "LSAN_OPTIONS=suppressions=" KESTROVA_LSAN_SUPPRESSIONS},
            work.string(), (work / "output.txt").string());
        return wait_process(pid, 60);
    }
};

TEST_F(SoundWindow, TheDevicePlaysEachPartAtItsPitchAndTheDumpHoldsThemToo) {
    ASSERT_EQ(run("scale 1\n"), 0) << read_file(work / "output.txt");
    // The device's rate (the one Kestrova asks SDL for; the disk driver
    // takes any), 16-bit mono.
    const std::vector<int16_t> played = raw_samples(read_file(work / "device.raw"));
    ASSERT_GT(played.size(), 48000u) << "the device played less than a second";
    {
        SCOPED_TRACE("the audio device");
        // Ticks that came late or early cost or add a frame here and there,
        // and a loaded host can keep the window's loop from the device for
        // a while: the parts' lengths are looser than in the dump, and a
        // silence inside a part is taken for such a wait. (The program
        // never plays one tone twice with silence between.)
        expect_sound_check_parts(sound_parts(played, 48000, 400, 1600), 48000, 798, 10, 40);
    }
    const wav_sound wav = parse_wav(read_file(work / "sound.wav"));
    ASSERT_TRUE(wav.ok);
    SCOPED_TRACE("the dump");
    expect_sound_check_parts(sound_parts(wav.samples, wav.rate, 370, 370), wav.rate, 370);
}

TEST_F(SoundWindow, WithTheSoundOffNoAudioDeviceIsOpened) {
    ASSERT_EQ(run("scale 1\nsound off\n"), 0) << read_file(work / "output.txt");
    EXPECT_FALSE(fs::exists(work / "device.raw"));
    // The dump is what the machine played, whatever the host does with it.
    const wav_sound wav = parse_wav(read_file(work / "sound.wav"));
    ASSERT_TRUE(wav.ok);
    expect_sound_check_parts(sound_parts(wav.samples, wav.rate, 370, 370), wav.rate, 370);
}

} // namespace
