// Single-bit instructions: the bit number modulo 32 on a data register and
// modulo 8 on memory, and the operand forms the 68000 itself rejects but the
// table admits (BTST on an immediate, BCHG/BCLR/BSET on PC-relative bytes).
#include "cpu_fixture.h"

namespace {

constexpr uint32_t data = 0x2000; // A0 and the PC-relative targets point here

class BitTest : public CpuTest {};

struct bit_case {
    const char *text;
    uint16_t words[3];
    int length; // words of the instruction
    uint32_t d0, d1;
    uint8_t byte; // at `data`
    uint32_t d0_after;
    uint8_t byte_after;
    uint8_t z;
};

const bit_case bit_cases[] = {
    {"BTST #33,D0 tests bit 1", {0x0800, 0x0021}, 2, 0x00000002, 0, 0, 0x00000002, 0, 0},
    {"BTST #33,D0 of a clear bit 1", {0x0800, 0x0021}, 2, 0xFFFFFFFD, 0, 0, 0xFFFFFFFD, 0, 1},
    {"BTST #63,D0 tests bit 31", {0x0800, 0x003F}, 2, 0x80000000, 0, 0, 0x80000000, 0, 0},
    {"BSET D1=63,D0 sets bit 31", {0x03C0}, 1, 0x00000000, 63, 0, 0x80000000, 0, 1},
    {"BCHG D1=32,D0 flips bit 0", {0x0340}, 1, 0x00000001, 32, 0, 0x00000000, 0, 0},
    {"BSET #9,(A0) sets bit 1", {0x08D0, 0x0009}, 2, 0, 0, 0x00, 0, 0x02, 1},
    {"BCLR D1=15,(A0) clears bit 7", {0x0390}, 1, 0, 15, 0xFF, 0, 0x7F, 0},
    {"BTST D1=12,(A0) tests bit 4", {0x0310}, 1, 0, 12, 0x10, 0, 0x10, 0},
    // The displacement word sits at code + 4: code + 4 + 0x0FFC = data.
    {"BCHG #8,(d16,PC)", {0x087A, 0x0008, 0x0FFC}, 3, 0, 0, 0x01, 0, 0x00, 0},
    {"BCLR D1,(d16,PC)", {0x03BA, 0x0FFE}, 2, 0, 3, 0x08, 0, 0x00, 0},
    {"BSET D1,(d16,PC)", {0x03FA, 0x0FFE}, 2, 0, 6, 0x00, 0, 0x40, 1},
    // The immediate operand is the low byte of its word.
    {"BTST D1=11,#0x00F0 tests bit 3", {0x033C, 0x00F0}, 2, 0, 11, 0, 0, 0, 1},
    {"BTST D1=4,#0x00F0", {0x033C, 0x00F0}, 2, 0, 4, 0, 0, 0, 0},
    {"BTST #12,#0x0010 tests bit 4", {0x083C, 0x000C, 0x0010}, 3, 0, 0, 0, 0, 0, 0},
};

TEST_F(BitTest, BitNumberAndOperandForms) {
    for (const auto &t : bit_cases) {
        SCOPED_TRACE(t.text);
        d(0) = t.d0;
        d(1) = t.d1;
        a(0) = data;
        write_byte(data, t.byte);
        flag_x = flag_n = flag_v = flag_c = 1;
        flag_z = !t.z;
        poke_words(code, {t.words[0], t.words[1], t.words[2]});
        set_pc(code);
        step();
        EXPECT_EQ(current_pc(), code + 2 * uint32_t(t.length));
        EXPECT_EQ(d(0), t.d0_after);
        EXPECT_EQ(read_byte(data), t.byte_after);
        EXPECT_EQ(read_byte(data + 1), 0u);
        EXPECT_EQ(flag_z, t.z);
        EXPECT_EQ(sr() & 0x1B, 0x1B) << "only Z may change";
    }
}

} // namespace
