// Calls from native code into 68000 code at their limits: a routine that the
// shutdown abandons, and host calls that call back into 68000 code too deep;
// and the check on the interrupt level that the machine hands the core.
#include <atomic>
#include <string>
#include <thread>

#include "cpu_fixture.h"

namespace {

constexpr uint16_t hostcall = 0xFF0D;
constexpr uint32_t routine = 0x3000;

class NativeCalls : public CpuTest {
  protected:
    void SetUp() override {
        CpuTest::SetUp();
        cpu_hooks.native_return = 0x6000;
    }
};

std::atomic<bool> service_entered;
bool service_went_on;

// As a service that runs a 68000 routine and then finishes its own work
// (a write to a disk image, say).
void service_with_routine(uint16_t) {
    service_entered = true;
    call_68k(routine);
    service_went_on = true;
}

// The routine never returns; the quit from another thread ends the nested
// run and the outer one, and the service does not go on with stale state.
TEST_F(NativeCalls, ShutdownAbandonsARoutineThatNeverReturns) {
    service_entered = false;
    service_went_on = false;
    cpu_hooks.hostcall = service_with_routine;
    poke_words(routine, {0x60FE});                           // BRA.S to itself
    load_program(code, {hostcall, 0x0000, 0x7001, hostret}); // MOVEQ #1,D0 behind
    std::thread shutdown([] {
        while (!service_entered)
            std::this_thread::yield();
        cpu_request_quit();
    });
    EXPECT_FALSE(cpu_run(true));
    shutdown.join();
    EXPECT_FALSE(service_went_on);
    EXPECT_EQ(d(0), 0u) << "nothing after the host call ran";
}

// A quit that is already pending when the service calls: the routine does
// not run at all.
TEST_F(NativeCalls, CallAfterTheQuitDoesNotRunTheRoutine) {
    poke_words(routine, {0x7405, 0x4E75}); // MOVEQ #5,D2; RTS
    cpu_request_quit();
    EXPECT_THROW(call_68k(routine), cpu_shutdown_unwind);
    EXPECT_EQ(d(2), 0u);
}

void service_calling_itself(uint16_t) {
    call_68k(routine);
}

// The routine runs the host call that calls it again. Past the bound the
// innermost call is refused with one line; every level then returns in
// order and the machine goes on.
TEST_F(NativeCalls, NestingIsBounded) {
    cpu_hooks.hostcall = service_calling_itself;
    poke_words(routine, {hostcall, 0x0000, 0x5283, 0x4E75}); // ADDQ.L #1,D3; RTS
    load_program(code, {hostcall, 0x0000, 0x7001, hostret});
    testing::internal::CaptureStderr();
    EXPECT_TRUE(cpu_run(false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Calls into 68000 code nested too deeply; the host call gives up.\n");
    EXPECT_EQ(d(3), uint32_t(call_68k_depth_limit));
    EXPECT_EQ(d(0), 1u);
    EXPECT_EQ(a(7), 0x8000u);
    EXPECT_EQ(current_pc(), code + 8);
}

// An interrupt level out of range is an internal fault, caught in every
// build, Release too, with the text of the check.
TEST_F(NativeCalls, InterruptLevelOutOfRangeIsCaughtInEveryBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int level : {8, -1}) {
        SCOPED_TRACE(level);
        EXPECT_DEATH(enter_interrupt(level),
                     "^Assertion failed: nr < 8 && nr >= 0 \\(interrupt level " +
                         std::to_string(level) + "\\)\n$");
    }
}

} // namespace
