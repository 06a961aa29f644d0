// The register file's own rules: the stack exchange on the S bit, SR bits
// that do not exist, the notices unpack_sr leaves for the loop, the PC as a
// fetch pointer, and the widths of register writes.
#include <vector>

#include "cpu_fixture.h"

namespace {

class RegistersTest : public CpuTest {};

TEST_F(RegistersTest, SupervisorBitExchangesTheStackPointers) {
    cpu_regs.s = 1;
    a(7) = 0x1000;
    cpu_regs.usp = 0x2000;
    set_sr(0x0000);
    EXPECT_EQ(a(7), 0x2000u);
    EXPECT_EQ(cpu_regs.isp, 0x1000u);
    set_sr(0x2000);
    EXPECT_EQ(a(7), 0x1000u);
    EXPECT_EQ(cpu_regs.usp, 0x2000u);
}

struct no_exchange_case {
    const char *text;
    uint16_t before, after;
};

// Only a change of S moves A7; the M bit selects no stack.
TEST_F(RegistersTest, NoExchangeWithoutAChangeOfS) {
    const no_exchange_case cases[] = {
        {"M set in supervisor mode", 0x2000, 0x3000},
        {"M cleared in supervisor mode", 0x3000, 0x2000},
        {"M set in user mode", 0x0000, 0x1000},
        {"S stays set, mask and flags change", 0x2000, 0x271F},
    };
    for (const auto &c : cases) {
        set_sr(c.before);
        a(7) = 0x1000;
        cpu_regs.usp = 0x2000;
        cpu_regs.isp = 0x3000;
        set_sr(c.after);
        EXPECT_EQ(a(7), 0x1000u) << c.text;
        EXPECT_EQ(cpu_regs.usp, 0x2000u) << c.text;
        EXPECT_EQ(cpu_regs.isp, 0x3000u) << c.text;
        EXPECT_EQ(sr(), c.after) << c.text;
    }
}

TEST_F(RegistersTest, UnusedSrBitsReadAsZero) {
    set_sr(0xFFFF);
    EXPECT_EQ(sr(), 0xF71Fu);
    EXPECT_EQ(cpu_regs.t1, 1);
    EXPECT_EQ(cpu_regs.t0, 1);
    EXPECT_EQ(cpu_regs.m, 1);
    EXPECT_EQ(cpu_regs.intmask, 7);
    EXPECT_EQ(flag_x + flag_n + flag_z + flag_v + flag_c, 5);
}

struct unpack_notice_case {
    const char *text;
    uint16_t sr;
    uint32_t flags_before, flags_after;
};

// Every unpack asks for an interrupt check, even with the mask unchanged;
// the trace bits arm or disarm tracing.
TEST_F(RegistersTest, UnpackLeavesNoticesForTheLoop) {
    const unpack_notice_case cases[] = {
        {"same mask", 0x2700, 0, SPC_IRQ_CHECK},
        {"T1 arms", 0xA700, 0, SPC_IRQ_CHECK | SPC_TRACE_ARMED},
        {"T0 arms", 0x6700, 0, SPC_IRQ_CHECK | SPC_TRACE_ARMED},
        {"T1 keeps a due trace", 0xA700, SPC_TRACE_DUE,
         SPC_IRQ_CHECK | SPC_TRACE_ARMED | SPC_TRACE_DUE},
        {"no T bit disarms, and keeps a due trace", 0x2700, SPC_TRACE_ARMED | SPC_TRACE_DUE,
         SPC_IRQ_CHECK | SPC_TRACE_DUE},
        {"other bits stay", 0x2700, SPC_STOPPED | SPC_HOSTRET,
         SPC_STOPPED | SPC_HOSTRET | SPC_IRQ_CHECK},
    };
    for (const auto &c : cases) {
        set_sr(0x2700);
        spcflags.store(c.flags_before);
        set_sr(c.sr);
        EXPECT_EQ(spcflags_read(), c.flags_after) << c.text;
    }
}

TEST_F(RegistersTest, FetchesAdvanceTheProgramCounter) {
    set_pc(0x400100);
    fetch_word();
    fetch_word();
    EXPECT_EQ(current_pc(), 0x400104u);
    fetch_long();
    EXPECT_EQ(current_pc(), 0x400108u);
    EXPECT_EQ(cpu_regs.pc, 0x400100u);
}

TEST_F(RegistersTest, FetchReadsBigEndianWords) {
    load_program(0x2000, {0x1234, 0x5678, 0x9ABC});
    EXPECT_EQ(fetch_word(), 0x1234u);
    EXPECT_EQ(fetch_long(), 0x56789ABCu);
}

struct width_case {
    const char *text;
    std::vector<uint16_t> words;
    int reg; // 0-15
    uint32_t before, after;
};

// Byte and word results keep the rest of a data register; an address
// register is always written whole, a word sign-extended.
TEST_F(RegistersTest, RegisterWriteWidths) {
    const width_case cases[] = {
        {"MOVE.W #0x1234,D3", {0x363C, 0x1234}, 3, 0xAAAAAAAA, 0xAAAA1234},
        {"MOVE.B #0x34,D3", {0x163C, 0x0034}, 3, 0xAAAAAAAA, 0xAAAAAA34},
        {"MOVE.L #0x12345678,D3", {0x263C, 0x1234, 0x5678}, 3, 0xAAAAAAAA, 0x12345678},
        {"MOVEA.W #0x8000,A3", {0x367C, 0x8000}, 11, 0x00000000, 0xFFFF8000},
        {"MOVEA.W #0x7FFF,A3", {0x367C, 0x7FFF}, 11, 0xAAAAAAAA, 0x00007FFF},
    };
    for (const auto &c : cases) {
        cpu_regs.r[c.reg] = c.before;
        for (size_t i = 0; i < c.words.size(); i++)
            write_word(0x1000 + 2 * uint32_t(i), c.words[i]);
        set_pc(0x1000);
        step();
        EXPECT_EQ(cpu_regs.r[c.reg], c.after) << c.text;
    }
}

} // namespace
