// Logic cases the single-instruction suite cannot show: TST on address
// registers, PC-relative and immediate operands (forms beyond the 68000's),
// and read-modify-write on the stack pointer with a byte step.
#include "cpu_fixture.h"

namespace {

using LogicTest = CpuTest;

struct tst_case {
    const char *text;
    uint16_t opcode;
    uint32_t a0;
    uint8_t n, z;
};

// TST.W An looks at the low word only; TST.L at the whole register.
TEST_F(LogicTest, TstOfAnAddressRegister) {
    const tst_case cases[] = {
        {"TST.W A0", 0x4A48, 0x00008000, 1, 0}, {"TST.L A0", 0x4A88, 0x00008000, 0, 0},
        {"TST.W A0", 0x4A48, 0x00010000, 0, 1}, {"TST.L A0", 0x4A88, 0x00010000, 0, 0},
        {"TST.L A0", 0x4A88, 0x80000000, 1, 0}, {"TST.L A0", 0x4A88, 0x00000000, 0, 1},
    };
    for (const auto &c : cases) {
        a(0) = c.a0;
        flag_x = flag_v = flag_c = 1;
        run_one({c.opcode});
        EXPECT_EQ(flag_n, c.n) << c.text << " of " << std::hex << c.a0;
        EXPECT_EQ(flag_z, c.z) << c.text << " of " << std::hex << c.a0;
        EXPECT_EQ(flag_v | flag_c, 0) << c.text;
        EXPECT_EQ(flag_x, 1) << c.text;
        EXPECT_EQ(a(0), c.a0) << c.text;
    }
}

TEST_F(LogicTest, TstOfPcRelativeAndImmediateOperands) {
    // TST.W ($20,PC): the displacement counts from its own word.
    poke_words(code + 2 + 0x20, {0x8000});
    run_one({0x4A7A, 0x0020});
    EXPECT_EQ(flag_n, 1);

    // TST.B (2,PC,D0.L) with D0 = 0x100.
    poke_words(code + 2 + 2 + 0x100, {0x0055});
    d(0) = 0x100;
    run_one({0x4A3B, 0x0802});
    EXPECT_EQ(flag_z, 1);

    // TST.L #imm takes both words.
    run_one({0x4ABC, 0x0000, 0x0001});
    EXPECT_EQ(flag_z, 0);
    EXPECT_EQ(flag_n, 0);
    run_one({0x4ABC, 0x0000, 0x0000});
    EXPECT_EQ(flag_z, 1);
}

// OR.B #imm,(A7)+ reads and writes the byte at the old A7 and moves A7 by
// two, like every byte step of the stack pointer.
TEST_F(LogicTest, ReadModifyWriteOnTheStackUsesTheOldAddress) {
    a(7) = 0x3000;
    poke_words(0x3000, {0x0102});
    run_one({0x001F, 0x0080}); // OR.B #$80,(A7)+
    EXPECT_EQ(a(7), 0x3002u);
    EXPECT_EQ(read_word(0x3000), 0x8102u);
    EXPECT_EQ(flag_n, 1);

    a(7) = 0x3002;
    run_one({0x4627}); // NOT.B -(A7)
    EXPECT_EQ(a(7), 0x3000u);
    EXPECT_EQ(read_word(0x3000), 0x7E02u);
    EXPECT_EQ(flag_n, 0);
}

TEST_F(LogicTest, TasTestsTheByteBeforeSettingBit7) {
    d(3) = 0x12345600;
    flag_n = 1;
    run_one({0x4AC3}); // TAS D3
    EXPECT_EQ(d(3), 0x12345680u);
    EXPECT_EQ(flag_z, 1);
    EXPECT_EQ(flag_n, 0);
}

} // namespace
