// Decimal arithmetic: carries and borrows between digits, the sticky Z that
// lets a multi-byte decimal number test whole, NBCD's use of X, and the
// memory form's order of reads and A7's step of 2.
#include "cpu_fixture.h"

namespace {

class BcdTest : public CpuTest {};

// Register forms: D0 is the destination (bits 11-9), D1 the source.
struct bcd_case {
    const char *text;
    uint16_t opcode;
    uint8_t d0, d1, x, z;
    uint8_t result, c_and_x, z_after, n;
};

const bcd_case bcd_cases[] = {
    {"ABCD 99 + 01", 0xC101, 0x99, 0x01, 0, 1, 0x00, 1, 1, 0},
    {"ABCD 99 + 01, Z clear stays clear", 0xC101, 0x99, 0x01, 0, 0, 0x00, 1, 0, 0},
    {"ABCD 45 + 38", 0xC101, 0x45, 0x38, 0, 1, 0x83, 0, 0, 1},
    {"ABCD 09 + 00 + X", 0xC101, 0x09, 0x00, 1, 1, 0x10, 0, 0, 0},
    {"ABCD 50 + 50", 0xC101, 0x50, 0x50, 0, 1, 0x00, 1, 1, 0},
    {"SBCD 00 - 01", 0x8101, 0x00, 0x01, 0, 1, 0x99, 1, 0, 1},
    {"SBCD 10 - 01", 0x8101, 0x10, 0x01, 0, 1, 0x09, 0, 0, 0},
    {"SBCD 01 - 00 - X", 0x8101, 0x01, 0x00, 1, 1, 0x00, 0, 1, 0},
    {"SBCD 42 - 42 - X", 0x8101, 0x42, 0x42, 1, 0, 0x99, 1, 0, 1},
    {"NBCD 00", 0x4800, 0x00, 0, 0, 1, 0x00, 0, 1, 0},
    {"NBCD 00 - X", 0x4800, 0x00, 0, 1, 1, 0x99, 1, 0, 1},
    {"NBCD 01", 0x4800, 0x01, 0, 0, 1, 0x99, 1, 0, 1},
    {"NBCD 50", 0x4800, 0x50, 0, 0, 1, 0x50, 1, 0, 0},
};

TEST_F(BcdTest, RegisterForms) {
    for (const auto &t : bcd_cases) {
        SCOPED_TRACE(t.text);
        d(0) = 0x12345600 | t.d0;
        d(1) = 0xABCDEF00 | t.d1;
        flag_x = t.x;
        flag_z = t.z;
        flag_v = 1; // NBCD leaves V alone
        load_program(code, {t.opcode});
        step();
        EXPECT_EQ(d(0), 0x12345600u | t.result);
        EXPECT_EQ(d(1), 0xABCDEF00u | t.d1);
        EXPECT_EQ(flag_c, t.c_and_x);
        EXPECT_EQ(flag_x, t.c_and_x);
        EXPECT_EQ(flag_z, t.z_after);
        EXPECT_EQ(flag_n, t.n);
        if (t.opcode == 0x4800) {
            EXPECT_EQ(flag_v, 1);
        }
    }
}

// -(Ay) is read before -(Ax); on A7 a byte step is 2.
TEST_F(BcdTest, MemoryFormStepsSourceFirstAndA7ByTwo) {
    a(1) = 0x2001;
    a(7) = 0x3000;
    write_byte(0x2000, 0x19);
    write_byte(0x2FFE, 0x23);
    load_program(code, {0xCF09}); // ABCD -(A1),-(A7)
    step();
    EXPECT_EQ(a(1), 0x2000u);
    EXPECT_EQ(a(7), 0x2FFEu);
    EXPECT_EQ(read_byte(0x2FFE), 0x42u);
    EXPECT_EQ(read_byte(0x2000), 0x19u);
}

TEST_F(BcdTest, MemoryFormOnOneRegister) {
    // SBCD -(A0),-(A0): the source is at A0 - 1, the destination at A0 - 2.
    a(0) = 0x2002;
    write_byte(0x2001, 0x05);
    write_byte(0x2000, 0x12);
    load_program(code, {0x8108});
    step();
    EXPECT_EQ(a(0), 0x2000u);
    EXPECT_EQ(read_byte(0x2000), 0x07u);
    EXPECT_EQ(read_byte(0x2001), 0x05u);
    EXPECT_EQ(flag_c, 0);
}

// A two-byte decimal sum, low byte first as software chains it: a zero high
// byte does not set Z again once the low byte cleared it.
TEST_F(BcdTest, ChainedSumTestsWhole) {
    a(0) = 0x2002;
    a(1) = 0x3002;
    poke_words(0x2000, {0x9900});
    poke_words(0x3000, {0x0102});
    flag_x = 0;
    flag_z = 1;
    load_program(code, {0xC308, 0xC308}); // ABCD -(A0),-(A1) twice
    step();
    step();
    EXPECT_EQ(read_word(0x3000), 0x0002u); // 0102 + 9900 = 1 0002
    EXPECT_EQ(flag_x, 1);
    EXPECT_EQ(flag_z, 0);
}

} // namespace
