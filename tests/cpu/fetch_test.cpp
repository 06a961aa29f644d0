// Sequential fetch that runs off the end of its buffer, or a relative branch
// that leaves it, continues at the 68000 address it reaches, through the
// bank that holds it.
#include "cpu_fixture.h"
#include "memory/memory_fixture.h"

namespace {

class FetchTest : public CpuTest {
  protected:
    // The machine's own map: RAM, the ROM, scratch memory, unmapped elsewhere.
    static void map_the_machine() {
        init_memory_once_without_rom();
        map_banks(unmapped_bank, 0x00, 256);
        map_banks(ram_bank, 0x00, 64);
        map_banks(rom_bank, 0x40, 8);
        map_banks(scratch_bank, 0x60, 1);
    }

    // A word in memory, also in the ROM, which ignores writes.
    static void place_word(uint32_t addr, uint16_t w) {
        if (addr >= 0x400000 && addr < 0x480000) {
            mac_rom[addr & 0x7FFFF] = uint8_t(w >> 8);
            mac_rom[(addr & 0x7FFFF) + 1] = uint8_t(w);
        } else {
            write_word(addr, w);
        }
    }
};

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
    map_the_machine();
    place_word(0x400000, 0x7207); // MOVEQ #7,D1
    place_word(0x400002, 0xFF0E); // hostret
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

// On the machine's map the run's relative transfers only move the fetch
// pointer; one that leaves RAM or the ROM lands in the spare bytes around
// the buffer, and the fetch guard goes on at the target through its bank.
TEST_F(FetchTest, BranchesOutOfRamAndRomGoOnAtTheirTargets) {
    map_the_machine();
    ASSERT_TRUE(bank_map_is_contiguous());
    const transfer_case cases[] = {
        {"BRA.W from RAM's top into the ROM", 0x3FFFF0, {0x6000, 0x0100}, 0x4000F2},
        {"BRA.B from the ROM's start down into RAM", 0x400000, {0x60F0}, 0x3FFFF2},
        {"DBF from RAM's top into the ROM", 0x3FFFF8, {0x51C8, 0x0020}, 0x40001A},
        {"BSR.W from the ROM down into RAM", 0x400010, {0x6100, 0xFF00}, 0x3FFF12},
        {"BRA.W from the ROM's end into scratch memory", 0x47FFF8, {0x6000, 0x7FF0}, 0x487FEA},
    };
    map_banks(scratch_bank, 0x48, 1); // scratch memory right behind the ROM, for the last case
    for (const auto &c : cases) {
        std::memset(mac_rom, 0, rom_size);
        d(0) = 1; // the DBF counter
        d(1) = 0;
        a(7) = 0x8000;
        for (size_t i = 0; i < c.words.size(); i++)
            place_word(c.at + 2 * uint32_t(i), c.words[i]);
        place_word(c.target, 0x7209);     // MOVEQ #9,D1
        place_word(c.target + 2, 0xFF0E); // hostret
        set_pc(c.at);
        testing::internal::CaptureStderr();
        run_to_hostret();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
        EXPECT_EQ(d(1), 9u) << c.text << ": the instruction at the target did not run";
        EXPECT_EQ(current_pc(), c.target + 4) << c.text;
    }
    map_banks(unmapped_bank, 0x48, 1);
    std::memset(mac_rom, 0, rom_size);
}

struct across_case {
    const char *text;
    uint32_t at;
    std::vector<uint16_t> program; // placed at `at`
    uint32_t end;                  // where it ends: a hostret goes there
    uint32_t d0;
};

// Data reads, extension words and a read-modify-write whose bytes run past
// RAM's end into the ROM read the ROM's bytes (here 0x5678 0x9ABC at
// 0x400000), not the spare bytes behind RAM; the ROM takes no write.
TEST_F(FetchTest, AccessesAcrossRamsEndReachTheRom) {
    map_the_machine();
    const across_case cases[] = {
        {"MOVE.L $3FFFFE,D0", code, {0x2039, 0x003F, 0xFFFE}, code + 6, 0x12345678},
        {"MOVE.L #$12340000,D0 at $3FFFFC", 0x3FFFFC, {0x203C, 0x1234}, 0x400002, 0x12345678},
        {"MOVE.L #imm,D0 at $3FFFFE", 0x3FFFFE, {0x203C}, 0x400004, 0x56789ABC},
        {"ADDI.L #$100F1,$3FFFFE; MOVE.W $3FFFFE,D0",
         code,
         {0x06B9, 0x0001, 0x00F1, 0x003F, 0xFFFE, 0x3039, 0x003F, 0xFFFE},
         code + 16,
         0x1235},
        {"MOVE.L $47FFFE,D0", code, {0x2039, 0x0047, 0xFFFE}, code + 6, 0xCDEF0000},
        {"MOVE.L $60FFFE,D0", code, {0x2039, 0x0060, 0xFFFE}, code + 6, 0x24680000},
    };
    for (const auto &c : cases) {
        std::memset(mac_rom, 0, rom_size);
        place_word(0x3FFFFE, 0x1234);
        place_word(0x400000, 0x5678);
        place_word(0x400002, 0x9ABC);
        place_word(0x47FFFE, 0xCDEF);
        write_word(0x60FFFE, 0x2468);
        d(0) = 0;
        for (size_t i = 0; i < c.program.size(); i++)
            place_word(c.at + 2 * uint32_t(i), c.program[i]);
        place_word(c.end, 0xFF0E); // hostret, in the ROM where the immediate ends there
        set_pc(c.at);
        testing::internal::CaptureStderr();
        run_to_hostret();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
        EXPECT_EQ(d(0), c.d0) << c.text;
        EXPECT_EQ(current_pc(), c.end + 2) << c.text;
    }
    std::memset(mac_rom, 0, rom_size);
}

// With T1 set, stepping from RAM's last word on into the ROM traces every
// instruction once: neither the copy behind RAM nor the fetch guard behind
// it counts as one. The trace handler logs each stacked PC at (A5)+.
TEST_F(FetchTest, SteppingFromRamIntoTheRomTracesEachInstructionOnce) {
    map_the_machine();
    std::memset(mac_rom, 0, rom_size);
    write_long(9 * 4, 0x3000);
    poke_words(0x3000, {0x2AEF, 0x0002, 0x4E73}); // MOVE.L (2,A7),(A5)+; RTE
    a(5) = 0x5000;
    a(7) = 0x8000;
    poke_words(0x3FFFFA, {0x46FC, 0xA700, 0x4E71}); // MOVE #$A700,SR; NOP
    std::vector<uint32_t> expected = {0x400000};
    for (uint32_t at = 0x400000; at < 0x400000 + 2 * buffer_tail_bytes; at += 2) {
        place_word(at, 0x4E71);
        expected.push_back(at + 2);
    }
    place_word(0x400000 + 2 * buffer_tail_bytes, 0xFF0E); // hostret
    set_sr(0x2700);
    set_pc(0x3FFFFA);
    testing::internal::CaptureStderr();
    run_to_hostret();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<uint32_t> traced;
    for (uint32_t at = 0x5000; at < a(5) && traced.size() < 64; at += 4)
        traced.push_back(read_long(at));
    EXPECT_EQ(traced, expected);
    EXPECT_EQ(current_pc(), 0x400002 + 2 * buffer_tail_bytes);
    std::memset(mac_rom, 0, rom_size);
}

} // namespace
