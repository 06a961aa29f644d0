// Sequential fetch that runs off the end of its buffer continues at the next
// 68000 address, through the bank that holds it.
#include "cpu_fixture.h"

namespace {

class FetchTest : public CpuTest {};

TEST_F(FetchTest, RunningOffTheBufferEndContinuesAtTheNextAddress) {
    // The flat map's buffer ends at 0xFFFFFF; 0x1000000 is offset 0 again.
    poke_words(0x0, {0x7005, 0xFF0E}); // MOVEQ #5,D0; hostret
    load_program(0xFFFFFC, {0x4E71, 0x4E71});
    testing::internal::CaptureStderr();
    run_to_hostret();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // no illegal instruction
    EXPECT_EQ(d(0), 5u);
    EXPECT_EQ(current_pc(), 0x1000004u);
}

} // namespace
