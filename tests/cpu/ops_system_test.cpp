// Processor state cases the single-instruction suite cannot show: what a
// supervisor-only instruction leaves alone in user mode, the notices an SR
// load gives the interpreter loop, the RESET hook, and the CCR forms'
// treatment of an immediate's high byte.
#include <vector>

#include "cpu_fixture.h"
#include "read_counting_bank.h"

namespace {

constexpr uint32_t violation_handler = 0x5000;
constexpr uint32_t user_stack = counted + 0x1000;

int resets_seen;
void count_reset() {
    resets_seen++;
}

class SystemTest : public CpuTest {
  protected:
    void SetUp() override {
        CpuTest::SetUp();
        resets_seen = 0;
        cpu_hooks.reset = count_reset;
        write_long(8 * 4, violation_handler);
    }
};

struct privileged_case {
    const char *text;
    std::vector<uint16_t> words;
};

// Vector 8 with the opcode's own address stacked, and nothing else: no
// operand read, no address register stepped, no stop, no device reset.
TEST_F(SystemTest, PrivilegedInstructionsInUserModeOnlyTrap) {
    const privileged_case cases[] = {
        {"RTE", {0x4E73}},
        {"MOVE #imm,SR", {0x46FC, 0x2700}},
        {"MOVE (A0)+,SR", {0x46D8}},
        {"MOVE (d16,A0),SR", {0x46E8, 0x0010}},
        {"ORI #imm,SR", {0x007C, 0x0700}},
        {"ANDI #imm,SR", {0x027C, 0x0000}},
        {"EORI #imm,SR", {0x0A7C, 0x2000}},
        {"MOVE A0,USP", {0x4E60}},
        {"MOVE USP,A0", {0x4E68}},
        {"STOP #imm", {0x4E72, 0x2000}},
        {"RESET", {0x4E70}},
    };
    for (const auto &c : cases) {
        SetUp();
        map_counted_bank();
        cpu_regs.usp = user_stack;
        set_sr(0x0015); // user mode: A7 becomes the user stack, isp keeps 0x8000
        a(0) = counted;
        spcflags.store(0);
        run_one_unchecked(c.words);
        EXPECT_EQ(current_pc(), violation_handler) << c.text;
        EXPECT_EQ(reads_seen, 0) << c.text << ": read an operand";
        EXPECT_EQ(a(0), counted) << c.text;
        EXPECT_EQ(cpu_regs.usp, user_stack) << c.text;
        EXPECT_EQ(a(7), 0x8000u - 6) << c.text;
        EXPECT_EQ(read_word(0x8000 - 6), 0x0015u) << c.text << ": stacked SR";
        EXPECT_EQ(read_long(0x8000 - 4), code) << c.text << ": stacked PC";
        EXPECT_EQ(spcflags_read() & SPC_STOPPED, 0u) << c.text;
        EXPECT_EQ(resets_seen, 0) << c.text;
        EXPECT_EQ(cpu_regs.s, 1) << c.text;
        EXPECT_EQ(cpu_regs.intmask, 0) << c.text;
    }
}

// The CCR forms and MOVE from SR are not privileged.
TEST_F(SystemTest, UserModeMayReadSrAndWriteCcr) {
    set_sr(0x0000);
    d(0) = 0xABCD0000;
    run_one_unchecked({0x44FC, 0x0013}); // MOVE #0x13,CCR
    run_one_unchecked({0x40C0});         // MOVE SR,D0
    EXPECT_EQ(d(0), 0xABCD0013u);
    EXPECT_EQ(current_pc(), code + 2);
    EXPECT_EQ(cpu_regs.s, 0);
}

TEST_F(SystemTest, MoveFromSrWritesMemoryWithoutReadingIt) {
    map_counted_bank();
    a(0) = counted;
    set_sr(0x2704);
    run_one_unchecked({0x40D0}); // MOVE SR,(A0)
    EXPECT_EQ(reads_seen, 0);
    EXPECT_EQ(read_word(counted), 0x2704u);
}

struct ccr_case {
    const char *text;
    std::vector<uint16_t> words;
    uint16_t before, after;
};

// Only the low byte of the immediate reaches the CCR; the system byte never
// changes, whatever the immediate's high byte holds.
TEST_F(SystemTest, CcrFormsKeepTheSystemByte) {
    const ccr_case cases[] = {
        {"ANDI #0,CCR", {0x023C, 0x0000}, 0x271F, 0x2700},
        {"ANDI #0x001F,CCR keeps a zero high byte out", {0x023C, 0x001F}, 0xA71F, 0xA71F},
        {"ORI #0xFF,CCR", {0x003C, 0x00FF}, 0x2700, 0x271F},
        {"ORI #0xFF00,CCR", {0x003C, 0xFF00}, 0x2000, 0x2000},
        {"EORI #0xFF,CCR", {0x0A3C, 0x00FF}, 0x2715, 0x270A},
        {"EORI #0xA700,CCR", {0x0A3C, 0xA700}, 0x2000, 0x2000},
        {"MOVE #0x1234,CCR", {0x44FC, 0x1234}, 0x2700, 0x2714},
    };
    for (const auto &c : cases) {
        set_sr(c.before);
        run_one_unchecked(c.words);
        EXPECT_EQ(sr(), c.after) << c.text;
        EXPECT_EQ(current_pc(), code + 4) << c.text;
    }
}

// MOVE to CCR reads a word: from the stack it pops two bytes and takes the
// word's low byte.
TEST_F(SystemTest, MoveToCcrReadsAWord) {
    a(7) = 0x6000;
    write_word(0x6000, 0x0011);
    set_sr(0x2700);
    run_one_unchecked({0x44DF}); // MOVE (A7)+,CCR
    EXPECT_EQ(a(7), 0x6002u);
    EXPECT_EQ(sr(), 0x2711u);
}

struct notice_case {
    const char *text;
    std::vector<uint16_t> words;
    uint16_t before;
    uint32_t flags_before, flags_after;
};

// Every SR load tells the loop to look at interrupts again, and arms or
// disarms tracing from the new T bits; a trace already due for the
// instruction that clears T1 stays due, as the 68000 traces it.
TEST_F(SystemTest, SrLoadsNoticeTheInterpreterLoop) {
    const notice_case cases[] = {
        {"MOVE #same,SR re-evaluates interrupts", {0x46FC, 0x2700}, 0x2700, 0, SPC_IRQ_CHECK},
        {"MOVE #imm,CCR too", {0x44FC, 0x0000}, 0x2700, 0, SPC_IRQ_CHECK},
        {"ORI #0x8000,SR arms the trace",
         {0x007C, 0x8000},
         0x2700,
         0,
         SPC_IRQ_CHECK | SPC_TRACE_ARMED},
        {"ANDI #0x3FFF,SR disarms the trace and is itself traced",
         {0x027C, 0x3FFF},
         0xA700,
         SPC_TRACE_ARMED | SPC_TRACE_DUE,
         SPC_IRQ_CHECK | SPC_TRACE_DUE},
        {"STOP stops", {0x4E72, 0x2000}, 0x2700, 0, SPC_IRQ_CHECK | SPC_STOPPED},
    };
    for (const auto &c : cases) {
        set_sr(c.before);
        spcflags.store(c.flags_before);
        run_one_unchecked(c.words);
        EXPECT_EQ(spcflags_read(), c.flags_after) << c.text;
    }
}

// Unlike the chip, this CPU keeps M as loaded; it selects no stack.
TEST_F(SystemTest, MasterBitIsKeptAndSwitchesNoStack) {
    a(7) = 0x8000;
    run_one_unchecked({0x46FC, 0x3700}); // MOVE #0x3700,SR
    EXPECT_EQ(cpu_regs.m, 1);
    EXPECT_EQ(sr(), 0x3700u);
    EXPECT_EQ(a(7), 0x8000u);
}

TEST_F(SystemTest, StopLoadsSrBeforeWaiting) {
    a(7) = 0x8000;
    cpu_regs.usp = 0x3000;
    run_one_unchecked({0x4E72, 0x0004}); // STOP #0x0004: user mode, Z
    EXPECT_EQ(current_pc(), code + 4);
    EXPECT_EQ(cpu_regs.s, 0);
    EXPECT_EQ(a(7), 0x3000u);
    EXPECT_EQ(cpu_regs.isp, 0x8000u);
    EXPECT_EQ(flag_z, 1);
    EXPECT_NE(spcflags_read() & SPC_STOPPED, 0u);
}

// RESET reaches the machine's reset and touches no processor state.
TEST_F(SystemTest, ResetCallsTheMachineHookOnly) {
    for (int i = 0; i < 16; i++)
        cpu_regs.r[i] = 0x1111u * uint32_t(i + 1);
    const cpu_register_file before = cpu_regs;
    set_sr(0x2715);
    run_one_unchecked({0x4E70});
    EXPECT_EQ(resets_seen, 1);
    EXPECT_EQ(current_pc(), code + 2);
    EXPECT_EQ(sr(), 0x2715u);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(cpu_regs.r[i], before.r[i]) << i;
}

} // namespace
