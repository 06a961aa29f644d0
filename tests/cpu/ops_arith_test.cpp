// Integer arithmetic cases the single-instruction suite cannot show: quick
// and word arithmetic on address registers, the sticky Z of the extended
// operations, NEGX of zero, CMPI on PC-relative operands (a form the 68000
// itself rejects), and an operand read and written back through rows of
// their own.
#include <utility>
#include <vector>

#include "cpu_fixture.h"

namespace {

class ArithTest : public CpuTest {
  protected:
    static void set_flags(uint8_t x, uint8_t n, uint8_t z, uint8_t v, uint8_t c) {
        flag_x = x;
        flag_n = n;
        flag_z = z;
        flag_v = v;
        flag_c = c;
    }
};

// Address arithmetic is 32-bit whatever the size, and sets no flags.
struct address_case {
    const char *text;
    uint16_t opcode;
    uint32_t a0, d1, result;
};

TEST_F(ArithTest, AddressRegisterArithmeticIsWhole) {
    const address_case cases[] = {
        {"ADDQ.W #1,A0", 0x5248, 0x0000FFFF, 0, 0x00010000},
        {"ADDQ.W #8,A0", 0x5048, 0xFFFFFFFC, 0, 0x00000004},
        {"SUBQ.W #1,A0", 0x5348, 0x00010000, 0, 0x0000FFFF},
        {"SUBQ.L #8,A0", 0x5188, 0x00000004, 0, 0xFFFFFFFC},
        {"ADDA.W D1,A0", 0xD0C1, 0x00010000, 0x12348000, 0x00008000},
        {"SUBA.W D1,A0", 0x90C1, 0x00000000, 0x0000FFFF, 0x00000001},
        {"ADDA.L D1,A0", 0xD1C1, 0x7FFFFFFF, 0x00000001, 0x80000000},
    };
    for (const auto &c : cases) {
        for (uint8_t f : {0, 1}) {
            a(0) = c.a0;
            d(1) = c.d1;
            set_flags(f, f, f, f, f);
            run_one({c.opcode});
            EXPECT_EQ(a(0), c.result) << c.text;
            EXPECT_EQ(sr() & 0x1F, f ? 0x1F : 0) << c.text << ": flags changed";
        }
    }
}

TEST_F(ArithTest, CmpaComparesTheSignExtendedWord) {
    // CMPA.W D1,A0 with A0 = 0xFFFF8000 and D1.W = 0x8000: equal over 32 bits.
    a(0) = 0xFFFF8000;
    d(1) = 0x00008000;
    flag_x = 1;
    run_one({0xB0C1});
    EXPECT_EQ(flag_z, 1);
    EXPECT_EQ(flag_c, 0);
    EXPECT_EQ(flag_x, 1);
}

// ADDX, SUBX and NEGX only ever clear Z, so that a chain over several
// words ends with Z set only when every part was zero.
struct extended_case {
    const char *text;
    uint16_t opcode; // register form on D0 (destination) and D1 (source)
    uint32_t d0, d1;
    uint8_t x, z_before;
    uint32_t result;
    uint8_t x_after, n, z, c;
};

TEST_F(ArithTest, ExtendedOperationsKeepZeroUnlessResultIsNonZero) {
    const extended_case cases[] = {
        {"ADDX.B 0+0", 0xD101, 0x00, 0x00, 0, 1, 0x00, 0, 0, 1, 0},
        {"ADDX.B 0+0, Z clear", 0xD101, 0x00, 0x00, 0, 0, 0x00, 0, 0, 0, 0},
        {"ADDX.B 0+0+X", 0xD101, 0x00, 0x00, 1, 1, 0x01, 0, 0, 0, 0},
        {"ADDX.B FF+1 wraps to 0", 0xD101, 0xFF, 0x01, 0, 1, 0x00, 1, 0, 1, 1},
        {"ADDX.B FF+0+X", 0xD101, 0xFF, 0x00, 1, 0, 0x00, 1, 0, 0, 1},
        {"ADDX.W upper bits kept", 0xD141, 0xABCD0000, 0x00000000, 0, 1, 0xABCD0000, 0, 0, 1, 0},
        {"ADDX.L", 0xD181, 0xFFFFFFFF, 0x00000000, 1, 1, 0x00000000, 1, 0, 1, 1},
        {"SUBX.B 0-0", 0x9101, 0x00, 0x00, 0, 1, 0x00, 0, 0, 1, 0},
        {"SUBX.B 0-0-X", 0x9101, 0x00, 0x00, 1, 1, 0xFF, 1, 1, 0, 1},
        {"SUBX.B 1-0-X", 0x9101, 0x01, 0x00, 1, 0, 0x00, 0, 0, 0, 0},
        {"SUBX.L 1-0-X", 0x9181, 0x01, 0x00, 1, 1, 0x00, 0, 0, 1, 0},
    };
    for (const auto &c : cases) {
        d(0) = c.d0;
        d(1) = c.d1;
        set_flags(c.x, 0, c.z_before, 0, 0);
        run_one({c.opcode});
        EXPECT_EQ(d(0), c.result) << c.text;
        EXPECT_EQ(flag_x, c.x_after) << c.text;
        EXPECT_EQ(flag_n, c.n) << c.text;
        EXPECT_EQ(flag_z, c.z) << c.text;
        EXPECT_EQ(flag_c, c.c) << c.text;
        EXPECT_EQ(d(1), c.d1) << c.text << ": source changed";
    }
}

struct negx_case {
    const char *text;
    uint16_t opcode; // on D0
    uint32_t d0;
    uint8_t x, z_before;
    uint32_t result;
    uint8_t x_after, n, z, v;
};

TEST_F(ArithTest, NegxOfZero) {
    const negx_case cases[] = {
        {"NEGX.B 0, X=1", 0x4000, 0x12345600, 1, 1, 0x123456FF, 1, 1, 0, 0},
        {"NEGX.B 0, X=0, Z set", 0x4000, 0x12345600, 0, 1, 0x12345600, 0, 0, 1, 0},
        {"NEGX.B 0, X=0, Z clear", 0x4000, 0x12345600, 0, 0, 0x12345600, 0, 0, 0, 0},
        {"NEGX.W 0, X=1", 0x4040, 0xAAAA0000, 1, 1, 0xAAAAFFFF, 1, 1, 0, 0},
        {"NEGX.L 0, X=1", 0x4080, 0x00000000, 1, 1, 0xFFFFFFFF, 1, 1, 0, 0},
        {"NEGX.B 80, X=0", 0x4000, 0x00000080, 0, 1, 0x00000080, 1, 1, 0, 1},
    };
    for (const auto &c : cases) {
        d(0) = c.d0;
        set_flags(c.x, 0, c.z_before, 1, 1);
        run_one({c.opcode});
        EXPECT_EQ(d(0), c.result) << c.text;
        EXPECT_EQ(flag_x, c.x_after) << c.text;
        EXPECT_EQ(flag_c, c.x_after) << c.text;
        EXPECT_EQ(flag_n, c.n) << c.text;
        EXPECT_EQ(flag_z, c.z) << c.text;
        EXPECT_EQ(flag_v, c.v) << c.text;
    }
}

TEST_F(ArithTest, NegOfZeroClearsCarryAndExtend) {
    d(0) = 0;
    set_flags(1, 1, 0, 1, 1);
    run_one({0x4440}); // NEG.W D0
    EXPECT_EQ(sr() & 0x1F, 0x04);
}

// CMPI #imm,<PC-relative>: the immediate comes first, then the
// displacement, which counts from its own word, four bytes into the
// instruction. X is never touched.
TEST_F(ArithTest, CmpiOnPcRelativeOperands) {
    poke_words(code + 4 + 0x40, {0x1234});
    flag_x = 1;
    run_one({0x0C7A, 0x1234, 0x0040}); // CMPI.W #$1234,($40,PC)
    EXPECT_EQ(flag_z, 1);
    EXPECT_EQ(flag_x, 1);

    // CMPI.B #$35,(-2,PC,D1.W) with D1 = 0x10: byte at code + 4 - 2 + 0x10.
    poke_words(code + 0x12, {0x3400});
    d(1) = 0x10;
    run_one({0x0C3B, 0x0035, 0x10FE});
    EXPECT_EQ(flag_z, 0);
    EXPECT_EQ(flag_c, 1); // 0x34 - 0x35 borrows
    EXPECT_EQ(flag_n, 1);
}

// CMPM (Ay)+,(Ax)+ reads Ay first and computes Ax - Ay.
TEST_F(ArithTest, CmpmReadsSourceFirst) {
    poke_words(0x2000, {0x0102});
    a(0) = 0x2000;
    run_one({0xB108}); // CMPM.B (A0)+,(A0)+: 0x02 - 0x01
    EXPECT_EQ(a(0), 0x2002u);
    EXPECT_EQ(flag_c, 0);
    EXPECT_EQ(flag_z, 0);
    EXPECT_EQ(flag_n, 0);
}

// ---- read and written back ----

std::vector<std::pair<uint32_t, uint32_t>> row_writes;
int row_reads;
uint32_t row_read_word(uint32_t addr) {
    row_reads++;
    return 0x1000 | (addr & 0xFF);
}
void row_write_word(uint32_t addr, uint32_t v) {
    row_writes.emplace_back(addr, v);
}

struct modify_case {
    const char *text;
    bool own_reads, own_writes;
    int reads;      // through the row
    uint16_t value; // what the row or memory gives
};

// ADD.W D0,(A0): in memory read and written inline alike both go through one
// host pointer; where the bank's row has a way of its own for either, that
// way is taken, once, and the other stays inline.
TEST_F(ArithTest, AnOperandReadAndWrittenBackGoesWhereItsRowSays) {
    const modify_case cases[] = {
        {"plain memory", false, false, 0, 0x2222},
        {"own reads and writes", true, true, 1, 0x1010},
        {"own writes", false, true, 0, 0x2222},
        {"own reads", true, false, 1, 0x1010},
    };
    for (const auto &c : cases) {
        SetUp();
        mem_bank row = plain_row(0x60);
        if (c.own_reads) row.read_word = row_read_word;
        if (c.own_writes) row.write_word = row_write_word;
        map_banks(row, 0x60, 1);
        test_byte(0x600010) = test_byte(0x600011) = 0x22;
        row_reads = 0;
        row_writes.clear();
        d(0) = 0x0101;
        a(0) = 0x600010;
        run_one({0xD150}); // ADD.W D0,(A0)
        const uint32_t sum = uint32_t(c.value) + 0x0101;
        EXPECT_EQ(row_reads, c.reads) << c.text;
        if (c.own_writes) {
            EXPECT_EQ(row_writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x600010, sum}}))
                << c.text;
            EXPECT_EQ(test_byte(0x600010), 0x22u) << c.text << ": memory behind the row untouched";
        } else {
            EXPECT_TRUE(row_writes.empty()) << c.text;
            EXPECT_EQ(test_byte(0x600010) << 8 | test_byte(0x600011), sum) << c.text;
        }
    }
    map_banks(plain_row(0x60), 0x60, 1);
}

} // namespace
