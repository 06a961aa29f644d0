// Multiply and divide: signed and unsigned products, quotient overflow that
// leaves the register alone, the signed corner -2^31 / -1, and divide by zero,
// which traps through vector 5 with the PC of the next instruction stacked.
#include "cpu_fixture.h"

namespace {

constexpr uint32_t zero_divide_handler = 0x3000;

class MulDivTest : public CpuTest {};

// D0 is the destination (bits 11-9), D1 the word source.
struct muldiv_case {
    const char *text;
    uint16_t opcode;
    uint32_t d0, d1;
    uint32_t result;
    uint8_t n, z, v; // C is always cleared
};

const muldiv_case muldiv_cases[] = {
    {"MULS 0xFFFF * 2", 0xC1C1, 0x1234FFFF, 0xABCD0002, 0xFFFFFFFE, 1, 0, 0},
    {"MULS 0x8000 * 0x8000", 0xC1C1, 0x00008000, 0x00008000, 0x40000000, 0, 0, 0},
    {"MULU 0xFFFF * 0xFFFF", 0xC0C1, 0x1234FFFF, 0xABCDFFFF, 0xFFFE0001, 1, 0, 0},
    {"MULU 0 * 5", 0xC0C1, 0xFFFF0000, 0x00000005, 0x00000000, 0, 1, 0},
    {"DIVU 7 / 2", 0x80C1, 0x00000007, 0x00000002, 0x00010003, 0, 0, 0},
    {"DIVU 0xFFFE0001 / 0xFFFF", 0x80C1, 0xFFFE0001, 0x0000FFFF, 0x0000FFFF, 1, 0, 0},
    {"DIVU 3 / 4", 0x80C1, 0x00000003, 0x00000004, 0x00030000, 0, 1, 0},
    {"DIVS -7 / 2", 0x81C1, 0xFFFFFFF9, 0x00000002, 0xFFFFFFFD, 1, 0, 0},
    {"DIVS 7 / -2", 0x81C1, 0x00000007, 0x0000FFFE, 0x0001FFFD, 1, 0, 0},
    {"DIVS -32768 / 1 fits", 0x81C1, 0xFFFF8000, 0x00000001, 0x00008000, 1, 0, 0},
    {"DIVS -1 / 2", 0x81C1, 0xFFFFFFFF, 0x00000002, 0xFFFF0000, 0, 1, 0},
};

TEST_F(MulDivTest, ProductsAndQuotients) {
    for (const auto &t : muldiv_cases) {
        SCOPED_TRACE(t.text);
        d(0) = t.d0;
        d(1) = t.d1;
        flag_x = flag_c = 1;
        flag_v = !t.v;
        flag_n = !t.n;
        flag_z = !t.z;
        load_program(code, {t.opcode});
        step();
        EXPECT_EQ(d(0), t.result);
        EXPECT_EQ(d(1), t.d1);
        EXPECT_EQ(flag_n, t.n);
        EXPECT_EQ(flag_z, t.z);
        EXPECT_EQ(flag_v, t.v);
        EXPECT_EQ(flag_c, 0);
        EXPECT_EQ(flag_x, 1);
    }
}

// A quotient beyond 16 bits: V = N = 1, C = 0, register and Z as they were.
struct overflow_case {
    const char *text;
    uint16_t opcode;
    uint32_t d0, d1;
};

TEST_F(MulDivTest, QuotientOverflowLeavesTheRegister) {
    const overflow_case cases[] = {
        {"DIVU 0x00010000 / 1", 0x80C1, 0x00010000, 0x00000001},
        {"DIVU 0xFFFFFFFF / 0xFFFF", 0x80C1, 0xFFFFFFFF, 0x0000FFFF},
        {"DIVS 0x80000000 / -1", 0x81C1, 0x80000000, 0x0000FFFF},
        {"DIVS 32768 / 1", 0x81C1, 0x00008000, 0x00000001},
        {"DIVS -32769 / 1", 0x81C1, 0xFFFF7FFF, 0x00000001},
    };
    for (const auto &t : cases) {
        for (uint8_t z : {0, 1}) {
            SCOPED_TRACE(t.text);
            d(0) = t.d0;
            d(1) = t.d1;
            flag_n = flag_c = 0;
            flag_v = 0;
            flag_z = z;
            flag_x = 1;
            load_program(code, {t.opcode});
            step();
            EXPECT_EQ(d(0), t.d0);
            EXPECT_EQ(flag_v, 1);
            EXPECT_EQ(flag_n, 1);
            EXPECT_EQ(flag_c, 0);
            EXPECT_EQ(flag_z, z);
            EXPECT_EQ(flag_x, 1);
        }
    }
}

// Divide by zero: the source is consumed (extension word, (An)+ step) before
// the trap, so the stacked PC is the next instruction's; Dn and the flags stay.
struct zero_divide_case {
    const char *text;
    std::initializer_list<uint16_t> program;
    uint32_t next_pc;
    uint32_t a1_after;
};

TEST_F(MulDivTest, DivideByZeroTrapsThroughVectorFive) {
    const zero_divide_case cases[] = {
        {"DIVU.W D1,D0", {0x80C1}, code + 2, 0x2000},
        {"DIVU.W #0,D0", {0x80FC, 0x0000}, code + 4, 0x2000},
        {"DIVS.W (A1)+,D0", {0x81D9}, code + 2, 0x2002},
        {"DIVS.W (d16,A1),D0", {0x81E9, 0x0010}, code + 4, 0x2000},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.text);
        SetUp();
        write_long(5 * 4, zero_divide_handler);
        d(0) = 0x12345678;
        d(1) = 0xFFFF0000;
        a(1) = 0x2000;
        set_sr(0x2715); // supervisor, mask 7, X, Z, C
        poke_words(code, t.program);
        set_pc(code);
        step();
        EXPECT_EQ(current_pc(), zero_divide_handler);
        EXPECT_EQ(a(7), 0x8000u - 6);
        EXPECT_EQ(read_word(a(7)), 0x2714u) << "C is cleared, the other flags stay";
        EXPECT_EQ(read_long(a(7) + 2), t.next_pc);
        EXPECT_EQ(d(0), 0x12345678u);
        EXPECT_EQ(a(1), t.a1_after);
        EXPECT_EQ(sr(), 0x2714u);
    }
}

// From user mode the trap enters supervisor mode on the supervisor stack.
TEST_F(MulDivTest, DivideByZeroFromUserModeUsesTheSupervisorStack) {
    write_long(5 * 4, zero_divide_handler);
    set_sr(0x0000);
    ASSERT_EQ(a(7), 0x7000u);
    d(1) = 0;
    load_program(code, {0x81C1}); // DIVS.W D1,D0
    step();
    EXPECT_EQ(current_pc(), zero_divide_handler);
    EXPECT_EQ(cpu_regs.s, 1);
    EXPECT_EQ(a(7), 0x8000u - 6);
    EXPECT_EQ(cpu_regs.usp, 0x7000u);
    EXPECT_EQ(read_long(a(7) + 2), code + 2);
}

} // namespace
