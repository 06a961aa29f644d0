// The machine's sound through the front-end seam: one frame a tick to the
// front end's audio path while the machine runs, none (and a pause) while it
// is paused, and every tick's frame, silence included, in the sound dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/message_queue.h"
#include "platform/options.h"
#include "shell/emulator.h"
#include "shell/front_end.h"
#include "queued_front_end.h"
#include "shell/speed.h"

namespace {

namespace fs = std::filesystem;

// A front end with the headless host's frame work that keeps what reaches
// its audio path: each tick's event, in order.
class listening_front_end : public queued_front_end {
  public:
    enum event { FRAME, SILENT_FRAME, PAUSE, RESUME };
    std::vector<event> events;
    int ticks = 0;

    void frame_hook() override {
        messages.remove_all(MSG_REDRAW);
        ticks++;
        // The machine is held from the 8th tick to the 14th.
        if (ticks == 8) set_paused(true);
        if (ticks == 14) set_paused(false);
        if (ticks == 20) post_message(MSG_QUIT);
        raise_tick_interrupts();
    }
    void alert(const char *) override {}
    void queue_samples(const int16_t *samples, int count) override {
        EXPECT_EQ(count, 370);
        // Until the program has turned the sound on its frames are silent.
        events.push_back(samples[0] == 0 ? SILENT_FRAME : FRAME);
    }
    void pause_audio(bool paused) override { events.push_back(paused ? PAUSE : RESUME); }
};

// A ROM that makes port B's bit 7 an output (low: sound on) and waits; the
// main buffer, all zero, plays -32768 at volume 7.
std::string sound_on_rom() {
    return rom_with("kestrova-sound-seam", {0x13, 0xFC, 0x00, 0x80, 0x00, 0xEF, 0xE5, 0xFE, // vDirB
                                            0x60, 0xFE});                                   // BRA *
}

TEST(SoundOutput, EachTickPlaysItsFrameAndAHeldMachineIsSilent) {
    const std::string rom = sound_on_rom();
    const fs::path dump =
        fs::temp_directory_path() / ("kestrova-seam-" + std::to_string(getpid()) + ".wav");
    reset_emulator_state();
    reset_options();
    std::snprintf(rom_path, sizeof rom_path, "%s", rom.c_str());
    std::snprintf(pram_path, sizeof pram_path, "/dev/null");
    sound_dump_path = dump.string();
    listening_front_end host;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = run_emulator(host);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    sound_dump_path.clear();
    EXPECT_EQ(status, 0);

    // Frames until the 8th tick, the pause, nothing until the 14th, then
    // frames again: the sound comes on within the first ticks.
    using E = listening_front_end;
    std::vector<E::event> expected;
    size_t at = 0;
    while (at < host.events.size() && host.events[at] == E::SILENT_FRAME)
        at++;
    ASSERT_LT(at, 4u) << "the sound did not come on";
    std::vector<E::event> rest(host.events.begin() + long(at), host.events.end());
    for (int t = int(at) + 1; t < 8; t++)
        expected.push_back(E::FRAME);
    expected.push_back(E::PAUSE);
    expected.push_back(E::RESUME);
    for (int t = 14; t <= host.ticks; t++)
        expected.push_back(E::FRAME);
    EXPECT_EQ(rest, expected);

    // The dump: one frame a tick, the held ones silent.
    std::ifstream f(dump, std::ios::binary);
    const std::string wav(std::istreambuf_iterator<char>(f), {});
    ASSERT_EQ(wav.size(), 44 + size_t(host.ticks) * 740);
    auto sample = [&](int tick) {
        const size_t i = 44 + size_t(tick - 1) * 740;
        return int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8);
    };
    EXPECT_EQ(sample(7), -32768);
    for (int t = 8; t < 14; t++)
        EXPECT_EQ(sample(t), 0) << "tick " << t;
    EXPECT_EQ(sample(14), -32768);
    fs::remove(rom);
    fs::remove(dump);
}

} // namespace
