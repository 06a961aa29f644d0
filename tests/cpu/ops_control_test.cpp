// Program control cases the single-instruction suite cannot show: the 68020
// long branches and RTD, CHK.L, the DBcc word wrap, branches that leave
// their 64 KB bank for another host buffer, and Scc stores that never read.
#include <vector>

#include "cpu_fixture.h"
#include "read_counting_bank.h"

namespace {

// CHK's vector is filled with this address. It lies well away from 0x1002, where the PC goes when
// CHK does not trap, so the final PC alone tells the two outcomes apart.
constexpr uint32_t chk_handler = 0x5000;

class ControlTest : public CpuTest {
  protected:
    // 0x2700 keeps supervisor mode and interrupt mask 7 while the low byte is replaced. Dropping
    // the S bit here would switch A7 to the user stack and upset the stack checks below.
    static void set_ccr(uint16_t ccr) { set_sr(uint16_t(0x2700 | ccr)); }
};

// Bit positions in the low byte of the status register. X (0x10) is not among them, so every
// set_ccr built from these clears X.
constexpr uint16_t ccr_c = 0x01, ccr_v = 0x02, ccr_z = 0x04, ccr_n = 0x08;

struct branch_case {
    const char *text;
    std::vector<uint16_t> words;
    uint16_t ccr;
    // Absolute address, with the instruction itself at 0x1000.
    uint32_t next_pc;
};

// Whatever its size, a displacement counts from 0x1002, the address just after the opcode word. A
// low opcode byte of 0x00 announces a 16-bit displacement and 0xFF a 32-bit one. BEQ.L with 0x100
// therefore goes to 0x1102 when taken, and to 0x1006, past both extension words, when not.
TEST_F(ControlTest, BranchTargetsOfEveryDisplacementSize) {
    const branch_case cases[] = {
        {"BRA.B -2 branches to itself", {0x60FE}, 0, 0x1000},
        {"BRA.B -128", {0x6080}, 0, 0x1002 - 0x80},
        {"BRA.W +2 continues at the next instruction", {0x6000, 0x0002}, 0, 0x1004},
        {"BHI.W not taken with C set", {0x6200, 0x0100}, ccr_c, 0x1004},
        {"BRA.L +4 continues right after its extension words", {0x60FF, 0x0000, 0x0004}, 0, 0x1006},
        {"BRA.L backwards", {0x60FF, 0xFFFF, 0xFF00}, 0, 0x1002 - 0x100},
        {"BEQ.L not taken skips both extension words", {0x67FF, 0x0000, 0x0100}, 0, 0x1006},
        {"BEQ.L taken", {0x67FF, 0x0000, 0x0100}, ccr_z, 0x1102},
        {"BLE.L taken when N differs from V, high word counts",
         {0x6FFF, 0x0001, 0x0000},
         ccr_n,
         0x11002},
        {"BGT.L not taken when N differs from V", {0x6EFF, 0x0001, 0x0000}, ccr_n, 0x1006},
    };
    for (const auto &c : cases) {
        set_ccr(c.ccr);
        run_one_unchecked(c.words);
        EXPECT_EQ(current_pc(), c.next_pc) << c.text;
        EXPECT_EQ(a(7), 0x8000u) << c.text;
    }
}

struct bsr_case {
    const char *text;
    std::vector<uint16_t> words;
    uint32_t pushed;
};

// Every form reaches the same target and pushes the address after itself.
TEST_F(ControlTest, BsrPushesTheAddressAfterItsDisplacement) {
    // All three displacements are 0x10, so the target is 0x1002 + 0x10 = 0x1012 each time, while
    // the return address grows by two with every extension word.
    const bsr_case cases[] = {
        {"BSR.B", {0x6110}, 0x1002},
        {"BSR.W", {0x6100, 0x0010}, 0x1004},
        {"BSR.L", {0x61FF, 0x0000, 0x0010}, 0x1006},
    };
    for (const auto &c : cases) {
        // The BSR of the round before left A7 at 0x7FFC.
        a(7) = 0x8000;
        run_one_unchecked(c.words);
        EXPECT_EQ(current_pc(), 0x1012u) << c.text;
        EXPECT_EQ(a(7), 0x7FFCu) << c.text;
        EXPECT_EQ(read_long(0x7FFC), c.pushed) << c.text;
    }
}

struct dbcc_case {
    const char *text;
    uint16_t opcode;
    uint16_t ccr;
    // Whole registers, so that a borrow into the high word would show.
    uint32_t before, after;
    bool branches;
};

// A true condition ends the loop before anything is counted. Otherwise the low word drops by one,
// and the branch is taken unless it became 0xFFFF.
TEST_F(ControlTest, DbccCountsTheLowWordOnly) {
    const dbcc_case cases[] = {
        {"DBF at 0 wraps to 0xFFFF and falls through", 0x51C8, 0, 0x12340000, 0x1234FFFF, false},
        {"DBF at 1 counts to 0 and branches", 0x51C8, 0, 0x12340001, 0x12340000, true},
        {"DBF borrows nothing from the high word", 0x51C8, 0, 0xABCD8000, 0xABCD7FFF, true},
        {"DBT never counts", 0x50C8, 0, 0x00000005, 0x00000005, false},
        {"DBEQ with Z set ends the loop untouched", 0x57CB, ccr_z, 0x00000000, 0x00000000, false},
        {"DBEQ with Z clear counts D3", 0x57CB, 0, 0x00000002, 0x00000001, true},
    };
    for (const auto &c : cases) {
        // The low three opcode bits name the counter: 0x51C8 uses D0, 0x57CB uses D3.
        const int n = c.opcode & 7;
        d(n) = c.before;
        set_ccr(c.ccr);
        // Taken, this leads to 0x1002 + 0x10 = 0x1012; falling through leads past the displacement
        // word to 0x1004.
        run_one_unchecked({c.opcode, 0x0010});
        EXPECT_EQ(d(n), c.after) << c.text;
        EXPECT_EQ(current_pc(), c.branches ? 0x1012u : 0x1004u) << c.text;
        // The count is not an arithmetic result for the flags: even the wrap to 0xFFFF must leave
        // N and C as they were.
        EXPECT_EQ(sr() & 0x1F, c.ccr) << c.text;
    }
}

// ---- branches out of their 64 KB bank ----

// Bank 1 (0x10000-0x1FFFF) lives in a host buffer of its own, so a fetch
// pointer merely moved by the displacement would land in the wrong memory.
inline uint8_t *bank_one;
using bank_one_row = buffer_row<&bank_one, 0xFFFF, true>;

class BankEdgeTest : public ControlTest {
  protected:
    void SetUp() override {
        ControlTest::SetUp();
        // Allocated by the first test that needs it and then kept for the process. The clearing
        // below runs every time, so no opcode from an earlier case remains at a target.
        if (!bank_one) bank_one = allocate_guarded_buffer(0x10000);
        std::memset(bank_one, 0, 0x10000);
        map_banks(bank_one_row::row(), 1, 1);
    }
};

TEST_F(BankEdgeTest, BranchIntoAnotherBufferFetchesFromIt) {
    // Each entry gives the start address, the words and the target. For example, 0xFFFC + 2 + 0x10
    // = 0x1000E crosses upwards, and 0x10000 + 2 - 4 = 0xFFFE crosses downwards.
    const transfer_case cases[] = {
        {"BRA.B forward over the bank end", 0xFFFC, {0x6010}, 0x1000E},
        {"BRA.B backward into the bank below", 0x10000, {0x60FC}, 0xFFFE},
        {"BSR.W forward", 0xFFF8, {0x6100, 0x0100}, 0x100FA},
        {"DBF forward", 0xFFF0, {0x51C8, 0x0100}, 0x100F2},
        {"JSR d16(PC) forward", 0xFFF8, {0x4EBA, 0x0100}, 0x100FA},
        {"BRA.L far into the other buffer", 0x2000, {0x60FF, 0x0001, 0x2000}, 0x14002},
        {"BRA.L from the other buffer far down", 0x18000, {0x60FF, 0xFFFF, 0x0000}, 0x8002},
    };
    for (const auto &c : cases) {
        SetUp();
        // DBF takes 1 to 0 and branches; starting from 0 it would wrap and fall through.
        d(0) = 1;                     // the DBF loop counter
        write_word(c.target, 0x7209); // MOVEQ #9,D1
        run_one_unchecked(c.words, c.at);
        EXPECT_EQ(current_pc(), c.target) << c.text;
        // Comparing the host pointer with a fresh translation, and then stepping, checks where the
        // next opcode is really fetched from and not just the PC's value.
        EXPECT_EQ(cpu_regs.pc_host, xlate(c.target)) << c.text;
        step();
        EXPECT_EQ(d(1), 9u) << c.text << ": the instruction at the target did not run";
        EXPECT_EQ(current_pc(), c.target + 2) << c.text;
    }
}

// The run chains relative transfers that only move the fetch pointer on a
// contiguous map alone; with bank 1 in a buffer of its own it takes the
// opcodes' own handlers, which translate the target, and goes back to the
// chained ones when the map is whole again.
TEST_F(BankEdgeTest, TheRunTranslatesBranchesWhereTheMapIsNotContiguous) {
    const transfer_case cases[] = {
        {"BRA.B over the bank end", 0xFFFC, {0x6010}, 0x1000E},
        {"JSR d16(PC) over the bank end", 0xFFFC, {0x4EBA, 0x0010}, 0x1000E},
    };
    for (const auto &c : cases) {
        for (const bool contiguous : {false, true}) {
            SetUp();
            // This must follow SetUp, which maps the separate buffer, and precede the writes
            // below, so that the program lands in the memory it is fetched from.
            if (contiguous) map_banks(ram_bank, 1, 1);
            EXPECT_EQ(bank_map_is_contiguous(), contiguous);
            poke_words(c.target, {0x7209, 0xFF0E}); // MOVEQ #9,D1; hostret
            for (size_t i = 0; i < c.words.size(); i++)
                write_word(c.at + 2 * uint32_t(i), c.words[i]);
            set_pc(c.at);
            run_to_hostret();
            EXPECT_EQ(d(1), 9u) << c.text << ", contiguous " << contiguous;
            // MOVEQ and hostret take one word each, so the run stops four bytes past the target.
            EXPECT_EQ(current_pc(), c.target + 4) << c.text << ", contiguous " << contiguous;
        }
    }
}

// ---- returns ----

struct rtd_case {
    int16_t displacement;
    uint32_t sp_after;
};

TEST_F(ControlTest, RtdPopsTheReturnAddressThenFreesArguments) {
    // The stack pointer ends at 0x7000 + 4 + displacement. The displacement is signed: -4 cancels
    // the pop and gives 0x7000 again.
    const rtd_case cases[] = {{8, 0x700C}, {0, 0x7004}, {-4, 0x7000}};
    for (const auto &c : cases) {
        a(7) = 0x7000;
        write_long(0x7000, 0x00203040);
        run_one_unchecked({0x4E74, uint16_t(c.displacement)});
        EXPECT_EQ(current_pc(), 0x00203040u) << c.displacement;
        EXPECT_EQ(a(7), c.sp_after) << c.displacement;
    }
}

// ---- CHK ----

struct chk_case {
    const char *text;
    uint16_t opcode; // CHK D1,D0 at some size
    uint32_t value, bound;
    bool raises;
    // Expected N afterwards: 1 for a negative value, 0 in the other cases.
    uint8_t n;
};

// CHK traps when the value is below zero or above the bound, both signed. With -1 against a bound
// of -256 both hold, and N = 1 shows that the negative test decides.
TEST_F(ControlTest, ChkComparesSignedAtItsSize) {
    const chk_case cases[] = {
        {"CHK.L: negative", 0x4101, 0x80000000, 0x00000010, true, 1},
        {"CHK.L: above the bound", 0x4101, 0x7FFFFFFF, 0x7FFFFFFE, true, 0},
        {"CHK.L: equal to the bound", 0x4101, 0x12345678, 0x12345678, false, 0},
        {"CHK.L: zero with bound zero", 0x4101, 0, 0, false, 0},
        {"CHK.L: the word would look negative", 0x4101, 0x00018000, 0x00020000, false, 0},
        {"CHK.L: the word would look in range", 0x4101, 0x00010005, 0x00000010, true, 0},
        {"CHK.L: negative even with a negative bound", 0x4101, 0xFFFFFFFF, 0xFFFFFF00, true, 1},
        {"CHK.W: the high word is ignored", 0x4181, 0x80000005, 0x0000000A, false, 0},
        {"CHK.W: negative word", 0x4181, 0x0000FFFF, 0xFFFF8000, true, 1},
    };
    for (const auto &c : cases) {
        SetUp();
        // CHK uses vector 6, whose long is at address 0x18.
        write_long(6 * 4, chk_handler);
        d(0) = c.value;
        d(1) = c.bound;
        set_ccr(ccr_z | ccr_v | ccr_c | (c.n ? 0 : ccr_n)); // N starts opposite to its outcome
        run_one_unchecked({c.opcode});
        EXPECT_EQ(current_pc(), c.raises ? chk_handler : 0x1002u) << c.text;
        EXPECT_EQ(flag_n, c.n) << c.text;
        EXPECT_EQ(flag_z, 1) << c.text;
        EXPECT_EQ(flag_v, 1) << c.text;
        EXPECT_EQ(flag_c, 1) << c.text;
        if (c.raises) {
            // The stacked status register takes the word at A7, so the PC starts two bytes above
            // it. It points behind CHK, not at it.
            EXPECT_EQ(read_long(a(7) + 2), 0x1002u) << c.text << ": stacked PC";
        }
    }
}

// ---- LINK and UNLK on A7 ----

struct frame_case {
    const char *text;
    uint16_t opcode, displacement;
    uint32_t an_before;
    uint32_t a7_after, an_after;
    uint32_t pushed; // long at 0x5FFC afterwards
};

TEST_F(ControlTest, LinkAndUnlinkWithTheStackPointerItself) {
    // LINK pushes at 0x5FFC, copies that address to An, then adds the displacement to A7: 0x5FFC -
    // 8 = 0x5FF4. When An is A7 itself, the sum replaces the copy, so both expected values agree.
    const frame_case cases[] = {
        {"LINK A6,#-8", 0x4E56, 0xFFF8, 0x00ABCDEF, 0x5FF4, 0x5FFC, 0x00ABCDEF},
        // As the 68000 does: the A7 from before the push is stored.
        {"LINK A7,#0 pushes the old A7", 0x4E57, 0x0000, 0x6000, 0x5FFC, 0x5FFC, 0x6000},
        {"LINK A7,#-4", 0x4E57, 0xFFFC, 0x6000, 0x5FF8, 0x5FF8, 0x6000},
    };
    for (const auto &c : cases) {
        a(7) = 0x6000;
        const int n = c.opcode & 7;
        // For the A7 forms this writes the stack pointer a second time, so their an_before has to
        // be 0x6000 too.
        a(n) = c.an_before;
        run_one_unchecked({c.opcode, c.displacement});
        EXPECT_EQ(a(7), c.a7_after) << c.text;
        EXPECT_EQ(a(n), c.an_after) << c.text;
        EXPECT_EQ(read_long(0x5FFC), c.pushed) << c.text;
        EXPECT_EQ(current_pc(), 0x1004u) << c.text;
    }
}

// UNLK copies An to A7, then pops An. On A7 the popped long wins over the step of four, giving
// 0x2468 and not 0x6004.
TEST_F(ControlTest, UnlinkA7LoadsA7FromTheStack) {
    a(7) = 0x6000;
    write_long(0x6000, 0x00002468);
    run_one_unchecked({0x4E5F});
    EXPECT_EQ(a(7), 0x2468u);

    // This value must be discarded: A7 comes from A6 and ends four above it. The long written at
    // 0x6000 earlier is popped again.
    a(7) = 0x7000;
    a(6) = 0x6000;
    run_one_unchecked({0x4E5E}); // UNLK A6
    EXPECT_EQ(a(7), 0x6004u);
    EXPECT_EQ(a(6), 0x2468u);
}

// ---- Scc stores without reading ----

TEST_F(ControlTest, SccWritesMemoryWithoutReadingIt) {
    map_counted_bank();
    a(0) = counted;
    // 0x5A is neither 0xFF nor 0x00, so a store that failed to happen would show for either
    // outcome.
    write_byte(counted, 0x5A);
    write_byte(counted + 1, 0x5A);
    set_ccr(ccr_z);
    run_one_unchecked({0x57D0});         // SEQ (A0)
    run_one_unchecked({0x56E8, 0x0001}); // SNE 1(A0)
    // Checked before the read_byte calls below, which themselves read the counted bank.
    EXPECT_EQ(reads_seen, 0);
    EXPECT_EQ(read_byte(counted), 0xFFu);
    EXPECT_EQ(read_byte(counted + 1), 0x00u);
}

} // namespace
