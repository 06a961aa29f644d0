// Register shifts and rotates at the counts the single-instruction suite
// rarely reaches: register counts of 0, of the width, beyond it and of 64 or
// more (taken modulo 64), full turns of the rotates, and ASL's overflow when
// everything is shifted out.
#include "cpu_fixture.h"

#include "cpu/opcode_table.h"

namespace {

class ShiftTest : public CpuTest {};

// D0 is shifted; register-count forms take the count from D1.
struct shift_case {
    const char *text;
    uint16_t opcode;
    int mnemonic;
    uint32_t d0, d1;
    uint8_t x; // X before; C and V start as the opposite of X, N and Z as set
    uint32_t result;
    uint8_t x_after, n, z, v, c;
};

// Opcodes, written out: 1110 ccc d ss i tt 000 (count or D1, direction,
// size, register count, kind).
const shift_case shift_cases[] = {
    // Logical left: C is bit n - c; at the width bit 0, beyond it 0.
    {"LSL.B #8 of 1", 0xE108, i_LSL, 0xAAAAAA01, 0, 0, 0xAAAAAA00, 1, 0, 1, 0, 1},
    {"LSL.B D1=9 of 1", 0xE328, i_LSL, 0xAAAAAA01, 9, 1, 0xAAAAAA00, 0, 0, 1, 0, 0},
    {"LSL.B D1=64 acts as 0", 0xE328, i_LSL, 0xAAAAAA81, 64, 1, 0xAAAAAA81, 1, 1, 0, 0, 0},
    {"LSL.B D1=65 acts as 1", 0xE328, i_LSL, 0xAAAAAA81, 65, 0, 0xAAAAAA02, 1, 0, 0, 0, 1},
    {"LSL.L D1=31", 0xE3A8, i_LSL, 0x00000003, 31, 0, 0x80000000, 1, 1, 0, 0, 1},
    {"LSL.L D1=32 of 1", 0xE3A8, i_LSL, 0x00000001, 32, 0, 0, 1, 0, 1, 0, 1},
    {"LSL.L D1=63", 0xE3A8, i_LSL, 0xFFFFFFFF, 63, 1, 0, 0, 0, 1, 0, 0},
    // Logical right: at the width C is bit n - 1.
    {"LSR.W D1=16", 0xE268, i_LSR, 0x12348000, 16, 0, 0x12340000, 1, 0, 1, 0, 1},
    {"LSR.L D1=32", 0xE2A8, i_LSR, 0x80000000, 32, 0, 0, 1, 0, 1, 0, 1},
    {"LSR.L D1=33", 0xE2A8, i_LSR, 0xFFFFFFFF, 33, 1, 0, 0, 0, 1, 0, 0},
    {"LSR.W D1=0", 0xE268, i_LSR, 0x00000001, 0, 1, 0x00000001, 1, 0, 0, 0, 0},
    // Arithmetic left: V when the top c + 1 bits differ, or anything non-zero is
    // shifted out whole.
    {"ASL.B #1 of 0x40", 0xE300, i_ASL, 0x00000040, 0, 1, 0x00000080, 0, 1, 0, 1, 0},
    {"ASL.B #1 of 0xC0", 0xE300, i_ASL, 0x000000C0, 0, 0, 0x00000080, 1, 1, 0, 0, 1},
    {"ASL.B #2 of 0xC0", 0xE500, i_ASL, 0x000000C0, 0, 0, 0x00000000, 1, 0, 1, 1, 1},
    {"ASL.B #7 of 0xFF", 0xEF00, i_ASL, 0x000000FF, 0, 0, 0x00000080, 1, 1, 0, 0, 1},
    {"ASL.B #8 of 0x80", 0xE100, i_ASL, 0x00000080, 0, 1, 0x00000000, 0, 0, 1, 1, 0},
    {"ASL.L D1=32 of 1", 0xE3A0, i_ASL, 0x00000001, 32, 0, 0, 1, 0, 1, 1, 1},
    {"ASL.L D1=33 of 1", 0xE3A0, i_ASL, 0x00000001, 33, 1, 0, 0, 0, 1, 1, 0},
    {"ASL.L D1=40 of 0", 0xE3A0, i_ASL, 0x00000000, 40, 1, 0, 0, 0, 1, 0, 0},
    {"ASL.L D1=31 of 0xFFFFFFFF", 0xE3A0, i_ASL, 0xFFFFFFFF, 31, 0, 0x80000000, 1, 1, 0, 0, 1},
    {"ASL.W D1=0", 0xE360, i_ASL, 0x0000C000, 0, 1, 0x0000C000, 1, 1, 0, 0, 0},
    // Arithmetic right: beyond the width every bit and C are the sign.
    {"ASR.W D1=20 of 0x8000", 0xE260, i_ASR, 0x00008000, 20, 0, 0x0000FFFF, 1, 1, 0, 0, 1},
    {"ASR.B D1=63 of 0x7F", 0xE220, i_ASR, 0xFFFFFF7F, 63, 1, 0xFFFFFF00, 0, 0, 1, 0, 0},
    {"ASR.L D1=32 of 0x80000000", 0xE2A0, i_ASR, 0x80000000, 32, 0, 0xFFFFFFFF, 1, 1, 0, 0, 1},
    // Rotates: C is the last bit carried round, 0 for a zero count; X stays.
    {"ROL.B #8 of 0x81", 0xE118, i_ROL, 0x00000081, 0, 0, 0x00000081, 0, 1, 0, 0, 1},
    {"ROL.W D1=17 of 0x8001", 0xE378, i_ROL, 0x00008001, 17, 1, 0x00000003, 1, 0, 0, 0, 1},
    {"ROL.L D1=32 of 2", 0xE3B8, i_ROL, 0x00000002, 32, 1, 0x00000002, 1, 0, 0, 0, 0},
    {"ROR.B D1=0 clears C", 0xE238, i_ROR, 0x00000001, 0, 0, 0x00000001, 0, 0, 0, 0, 0},
    {"ROR.B D1=9 of 0x01", 0xE238, i_ROR, 0x00000001, 9, 0, 0x00000080, 0, 1, 0, 0, 1},
    {"ROR.L D1=63 of 1", 0xE2B8, i_ROR, 0x00000001, 63, 1, 0x00000002, 1, 0, 0, 0, 0},
    // Rotates through X: n + 1 bits, so n + 1 is a full turn; a zero count
    // copies X to C.
    {"ROXR.B D1=0, X=1", 0xE230, i_ROXR, 0x00000055, 0, 1, 0x00000055, 1, 0, 0, 0, 1},
    {"ROXR.B D1=0, X=0", 0xE230, i_ROXR, 0x00000055, 0, 0, 0x00000055, 0, 0, 0, 0, 0},
    {"ROXL.B D1=9 full turn", 0xE330, i_ROXL, 0x0000005A, 9, 1, 0x0000005A, 1, 0, 0, 0, 1},
    {"ROXL.B #8 of 0x01, X=1", 0xE110, i_ROXL, 0x00000001, 0, 1, 0x00000080, 1, 1, 0, 0, 1},
    {"ROXL.L D1=32 of 1", 0xE3B0, i_ROXL, 0x00000001, 32, 0, 0x00000000, 1, 0, 1, 0, 1},
    {"ROXL.L D1=33 full turn", 0xE3B0, i_ROXL, 0x80000001, 33, 0, 0x80000001, 0, 1, 0, 0, 0},
    {"ROXR.W D1=17 full turn", 0xE270, i_ROXR, 0x00001234, 17, 1, 0x00001234, 1, 0, 0, 0, 1},
    {"ROXR.W D1=16 of 0, X=1", 0xE270, i_ROXR, 0x00000000, 16, 1, 0x00000001, 0, 0, 0, 0, 0},
    {"ROXR.L D1=62 turns by 29", 0xE2B0, i_ROXR, 0x80000000, 62, 0, 0x00000004, 0, 0, 0, 0, 0},
};

TEST_F(ShiftTest, RegisterShiftsAtEdgeCounts) {
    for (const auto &t : shift_cases) {
        SCOPED_TRACE(t.text);
        ASSERT_EQ(opcode_info_table[t.opcode].mnemonic, unsigned(t.mnemonic));
        d(0) = t.d0;
        d(1) = t.d1;
        flag_x = t.x;
        flag_c = flag_v = !t.x;
        flag_n = flag_z = 1;
        load_program(code, {t.opcode});
        step();
        EXPECT_EQ(current_pc(), code + 2);
        EXPECT_EQ(d(0), t.result);
        EXPECT_EQ(d(1), t.d1);
        EXPECT_EQ(flag_x, t.x_after);
        EXPECT_EQ(flag_n, t.n);
        EXPECT_EQ(flag_z, t.z);
        EXPECT_EQ(flag_v, t.v);
        EXPECT_EQ(flag_c, t.c);
    }
}

// The count register may be the shifted register itself: the count is taken
// before the shift.
TEST_F(ShiftTest, ShiftCountFromTheShiftedRegister) {
    d(0) = 0x00000004;
    load_program(code, {0xE1A8}); // LSL.L D0,D0
    step();
    EXPECT_EQ(d(0), 0x00000040u);
}

// A memory word shifted by one through X, and ASL's V on a sign change.
struct memory_shift_case {
    const char *text;
    uint16_t opcode; // on (A0)
    uint16_t value;
    uint8_t x;
    uint16_t result;
    uint8_t x_after, v, c;
};

TEST_F(ShiftTest, MemoryShiftsByOne) {
    const memory_shift_case cases[] = {
        {"ASLW 0x4000", 0xE1D0, 0x4000, 0, 0x8000, 0, 1, 0},
        {"ASLW 0xC000", 0xE1D0, 0xC000, 0, 0x8000, 1, 0, 1},
        {"ASRW 0x8001", 0xE0D0, 0x8001, 0, 0xC000, 1, 0, 1},
        {"ROXLW 0x8000, X=0", 0xE5D0, 0x8000, 0, 0x0000, 1, 0, 1},
        {"ROXRW 0x0000, X=1", 0xE4D0, 0x0000, 1, 0x8000, 0, 0, 0},
        {"ROLW 0x8000 keeps X", 0xE7D0, 0x8000, 0, 0x0001, 0, 0, 1},
        {"RORW 0x0001 keeps X", 0xE6D0, 0x0001, 1, 0x8000, 1, 0, 1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.text);
        a(0) = 0x2000;
        write_word(0x2000, t.value);
        write_word(0x2002, 0x5555);
        flag_x = t.x;
        flag_v = !t.v;
        load_program(code, {t.opcode});
        step();
        EXPECT_EQ(read_word(0x2000), t.result);
        EXPECT_EQ(read_word(0x2002), 0x5555u);
        EXPECT_EQ(flag_x, t.x_after);
        EXPECT_EQ(flag_v, t.v);
        EXPECT_EQ(flag_c, t.c);
    }
}

} // namespace
