// Sequential fetch that runs off the end of its buffer continues at the next
// 68000 address, through the bank that holds it.
#include "cpu_fixture.h"
#include "memory/memory_fixture.h"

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

// In the machine's own map a long written across the end of RAM keeps only
// its bytes inside; the spare bytes behind keep the fetch guard, so a jump
// there continues in the ROM, at the next 68000 address, instead of running
// the word that did not fit (a host call here).
TEST_F(FetchTest, WordsWrittenPastTheEndOfRamNeverRun) {
    init_memory_once_without_rom();
    map_banks(unmapped_bank, 0x00, 256);
    map_banks(ram_bank, 0x00, 64);
    map_banks(rom_bank, 0x40, 8);
    map_banks(scratch_bank, 0x60, 1);
    mac_rom[0] = 0x72; // MOVEQ #7,D1
    mac_rom[1] = 0x07;
    mac_rom[2] = 0xFF; // hostret
    mac_rom[3] = 0x0E;
    // MOVE.L #$4E71FF0D,D0; MOVE.L D0,$3FFFFE; JMP $3FFFFE
    load_program(0x1000, {0x203C, 0x4E71, 0xFF0D, 0x23C0, 0x003F, 0xFFFE, 0x4EF9, 0x003F, 0xFFFE});
    testing::internal::CaptureStderr();
    run_to_hostret();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d(1), 7u);
    EXPECT_EQ(current_pc(), 0x400004u);
    EXPECT_EQ(read_word(0x3FFFFE), 0x4E71u);
    std::memset(mac_rom, 0, 4);
}

} // namespace
