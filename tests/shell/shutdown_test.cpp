// The whole start-up and shutdown sequence on a fake front end: the
// shutdown never leaves the CPU thread running behind it, whatever the
// 68000 code does at that moment. Run under the sanitizers, a CPU thread
// still touching memory after the shutdown is a reported fault.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cpu/newcpu.h"
#include "memory/memory.h"
#include "platform/message_queue.h"
#include "platform/options.h"
#include "shell/emulator.h"
#include "shell/front_end.h"

namespace {

constexpr uint32_t code = 0x1000;
constexpr uint32_t routine = 0x3000;

std::atomic<bool> service_entered;
std::atomic<bool> service_went_on;

void service_with_endless_routine(uint16_t) {
    service_entered = true;
    call_68k(routine);
    service_went_on = true;
}

// Clears every special condition, as a RESET hook might.
void reset_clearing_everything() {
    spcflags.store(0);
}

void poke_words(uint32_t addr, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        write_word(addr, w);
        addr += 2;
    }
}

// Places a program once the machine exists, then quits as soon as the
// program has got where the test wants it.
class fake_host : public front_end {
  public:
    explicit fake_host(void (*program)()) : program(program) {}
    void show() override {
        program();
        set_pc(code);
        messages.post(MSG_REDRAW);
    }
    void run_loop() override {
        uint32_t message;
        while (messages.take(message, -1)) {
            if (message == MSG_REDRAW && ready()) post_message(MSG_QUIT);
            if (!handle_message(message)) return;
        }
    }
    void post_message(uint32_t message) override { messages.post(message); }
    void frame_hook() override {}
    void alert(const char *) override {}

    bool wait_for_service = true;

  private:
    bool ready() const { return service_entered || !wait_for_service; }
    void (*program)();
    message_queue messages;
};

class Shutdown : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = (std::filesystem::temp_directory_path() / "kestrova-shutdown-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        reset_emulator_state();
        reset_options();
        std::snprintf(pram_path, option_buffer_size, "%s/PRAM", dir.c_str());
        std::snprintf(rom_path, option_buffer_size, "%s/no-rom", dir.c_str());
        service_entered = false;
        service_went_on = false;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(Shutdown, AbandonsAHostCallWhoseRoutineNeverReturns) {
    fake_host host([] {
        cpu_hooks.hostcall = service_with_endless_routine;
        poke_words(routine, {0x60FE}); // BRA.S to itself
        poke_words(code, {0xFF0D, 0x0000, 0x60FE});
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_emulator(host), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(service_entered);
    EXPECT_FALSE(service_went_on);
}

// RESET clears the break bit that the quit rests on; the quit lands anyway.
TEST_F(Shutdown, QuitLandsInALoopThatClearsTheSpecialConditions) {
    fake_host host([] {
        cpu_hooks.reset = reset_clearing_everything;
        poke_words(code, {0x4E70, 0x60FC}); // RESET; BRA.S back to it
    });
    host.wait_for_service = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_emulator(host), 0);
    testing::internal::GetCapturedStderr();
}

} // namespace
