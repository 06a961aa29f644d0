// The expansion of the description table: counts, representatives, and the
// records of opcodes whose decoding is easy to get wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cpu/newcpu.h"
#include "cpu/opcode_table.h"

namespace {

// Checks the decoder's expansion of the description table into one record per 16-bit opcode word,
// and the handler and bit-scan tables that the CPU runs on. The DecoderTest cases scan the global
// opcode_info_table, which has to be built first and merged second. The SmallTable cases point
// that same global at scratch records and put it back afterwards, so the other tests do not depend
// on the order they run in.
class DecoderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        build_opcode_info();
        merge_opcode_info();
    }
    static const opcode_info &rec(uint32_t op) { return opcode_info_table[op]; }
};

struct family_count {
    int mnemonic;
    int valid;
    int representatives;
};

// A record with mnemonic 0 is no instruction. Among the others, representative -1 marks an opcode
// that stands for its whole class, and any other value is the opcode whose handler it shares. The
// handler test below expects the same two totals.
TEST_F(DecoderTest, TotalsMatchTheBuiltInTable) {
    int valid = 0, representatives = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        if (rec(op).mnemonic == 0) continue;
        valid++;
        if (rec(op).representative == -1) representatives++;
    }
    EXPECT_EQ(valid, 46334);
    EXPECT_EQ(representatives, 1584);
}

// Counts by family catch opcodes that move from one family to another while the totals still
// agree. Bcc, for example, has 15 conditions with 256 displacement bytes each, 3840 opcodes, and
// 15 conditions in three displacement sizes, 45 representatives.
TEST_F(DecoderTest, PerFamilyCounts) {
    const family_count cases[] = {
        {i_MOVE, 10798, 281}, {i_Bcc, 3840, 45}, {i_ADD, 3758, 104}, {i_SUB, 3758, 104},
        {i_OR, 2430, 78},     {i_AND, 2430, 78}, {i_CMP, 1556, 65},  {i_Scc, 800, 128},
        {i_TST, 175, 35},     {i_DBcc, 128, 16}, {i_TRAP, 16, 1},    {i_ASL, 384, 6},
        {i_ROXR, 384, 6},     {i_LSRW, 42, 7},   {i_ROLW, 42, 7},
    };
    for (const auto &c : cases) {
        int valid = 0, reps = 0;
        for (uint32_t op = 0; op < 65536; op++) {
            if (rec(op).mnemonic != c.mnemonic) continue;
            valid++;
            if (rec(op).representative == -1) reps++;
        }
        EXPECT_EQ(valid, c.valid) << "mnemonic " << c.mnemonic;
        EXPECT_EQ(reps, c.representatives) << "mnemonic " << c.mnemonic;
    }
}

TEST_F(DecoderTest, MoveqIsOneClass) {
    for (uint32_t op = 0x7000; op < 0x8000; op++) {
        // Bit 8 of a MOVEQ word must be clear. The remaining 2048 words differ only in register
        // and data byte, so they all merge into 0x7000.
        if (op & 0x100) {
            EXPECT_EQ(rec(op).mnemonic, 0u) << std::hex << op;
            continue;
        }
        EXPECT_EQ(rec(op).mnemonic, i_MOVE);
        EXPECT_EQ(rec(op).representative, op == 0x7000 ? -1 : 0x7000) << std::hex << op;
    }
    // The data byte is recorded as encoded, 0xFF and not -1; the record does not sign-extend it.
    EXPECT_EQ(rec(0x70FF).src_reg, 0xFF);
    EXPECT_EQ(rec(0x70FF).src_mode, ImmQuick);
}

TEST_F(DecoderTest, InvalidWords) {
    // Several of these sit right beside a valid form: 0x5008 is ADDQ.B to an address register,
    // while the word form 0x5048 is valid, and 0x017C is BCHG on an immediate, which only BTST
    // (0x013C) may have as its destination.
    for (uint32_t op : {0x4AFCu, 0x4848u, 0x00FCu, 0x7100u, 0x5008u, 0x0C3Cu, 0x017Cu, 0xE0C0u})
        EXPECT_EQ(rec(op).mnemonic, 0u) << std::hex << op;
    for (uint32_t op = 0xA000; op < 0xB000; op++)
        EXPECT_EQ(rec(op).mnemonic, 0u);
    for (uint32_t op = 0xF000; op < 0x10000; op++)
        EXPECT_EQ(rec(op).mnemonic, 0u);
}

// Sizes are 0 for byte, 1 for word and 2 for long.
struct record_case {
    uint32_t opcode;
    int mnemonic, size, src_mode, dst_mode;
    int src_reg; // -1: not checked
    int cond;    // -1: not checked
};

// The low byte of a branch picks its form: 0 takes a displacement word, 0xFF a long, and any other
// value is the displacement itself, held in src_reg. A quick count encoded as 0 means 8, hence the
// 8 for 0x5000. BTST is long on a data register (0x0100) but byte on memory (0x0810).
TEST_F(DecoderTest, RecordsOfTrickyOpcodes) {
    const record_case cases[] = {
        {0x4E74, i_RTD, 2, ImmWord, NoMode, -1, -1},
        {0x49C0, i_EXT, 0, Dreg, NoMode, 0, -1},
        {0x4180, i_CHK, 1, Dreg, Dreg, -1, -1},
        {0x4100, i_CHK, 2, Dreg, Dreg, -1, -1},
        {0x6000, i_Bcc, 1, ImmWord, NoMode, -1, 0},
        {0x6001, i_Bcc, 0, ImmQuick, NoMode, 1, 0},
        {0x60FF, i_Bcc, 2, ImmLong, NoMode, -1, 0},
        {0x6100, i_BSR, 1, ImmWord, NoMode, -1, -1},
        {0x6180, i_BSR, 0, ImmQuick, NoMode, 0x80, -1},
        {0x61FF, i_BSR, 2, ImmLong, NoMode, -1, -1},
        {0x5000, i_ADD, 0, ImmQuick, Dreg, 8, -1},
        {0x5048, i_ADDA, 1, ImmQuick, Areg, 8, -1},
        {0x0108, i_MVPMR, 1, Ad16, Dreg, -1, -1},
        {0xC108, i_ABCD, 0, Apdi, Apdi, -1, -1},
        {0xB108, i_CMPM, 0, Aipi, Aipi, -1, -1},
        {0xD100, i_ADDX, 0, Dreg, Dreg, -1, -1},
        {0xD108, i_ADDX, 0, Apdi, Apdi, -1, -1},
        {0x0C3A, i_CMP, 0, Immd, PC16, -1, -1},
        {0xE0D0, i_ASRW, 1, Aind, NoMode, -1, -1},
        {0x013C, i_BTST, 0, Dreg, Immd, -1, -1},
        {0x017A, i_BCHG, 0, Dreg, PC16, -1, -1},
        {0x0100, i_BTST, 2, Dreg, Dreg, -1, -1},
        {0x0810, i_BTST, 0, ImmWord, Aind, -1, -1},
        {0x57C8, i_DBcc, 1, Dreg, ImmWord, 0, 7},
        {0x5EC0, i_Scc, 0, Dreg, NoMode, 0, 14},
        {0x4E4F, i_TRAP, 2, ImmQuick, NoMode, 15, -1},
    };
    for (const auto &c : cases) {
        const opcode_info &r = rec(c.opcode);
        SCOPED_TRACE(testing::Message() << "opcode " << std::hex << c.opcode);
        EXPECT_EQ(int(r.mnemonic), c.mnemonic);
        EXPECT_EQ(int(r.size), c.size);
        EXPECT_EQ(int(r.src_mode), c.src_mode);
        EXPECT_EQ(int(r.dst_mode), c.dst_mode);
        if (c.src_reg >= 0) {
            EXPECT_EQ(int(r.src_reg), c.src_reg);
        }
        if (c.cond >= 0) {
            EXPECT_EQ(int(r.cond), c.cond);
        }
    }
    EXPECT_EQ(rec(0x5EC0).has_dst, 0u); // Scc carries its operand in the source fields
    for (uint32_t op = 0x6000; op < 0x7000; op++)
        if (rec(op).mnemonic == i_Bcc) {
            // Condition 1 would mean "never"; the words 0x6100 to 0x61FF that would encode it are
            // BSR.
            EXPECT_NE(rec(op).cond, 1u);
        }
}

// A representative must stand for itself, so finding one takes a single step and never a chain,
// and a pass in ascending order has met it before the opcodes that share it. Invalid words are not
// skipped here: they must hold -1 or name another invalid word.
TEST_F(DecoderTest, RepresentativesNeverLieAbove) {
    for (uint32_t op = 0; op < 65536; op++) {
        const int32_t rep = rec(op).representative;
        if (rep == -1) continue;
        EXPECT_LT(uint32_t(rep), op);
        EXPECT_EQ(rec(uint32_t(rep)).representative, -1);
        EXPECT_EQ(rec(uint32_t(rep)).mnemonic, rec(op).mnemonic);
    }
}

TEST(HandlerTable, EveryValidOpcodeHasItsRepresentativesHandler) {
    build_cpu_tables();
    int with_handler = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &r = opcode_info_table[op];
        if (op == fetch_guard_opcode) { // the emulator's own word, not an instruction
            EXPECT_EQ(r.mnemonic, 0);
            EXPECT_EQ(opcode_handlers[op], fetch_guard_handler);
            continue;
        }
        if (opcode_handlers[op] != illegal_opcode_handler) with_handler++;
        if (r.mnemonic == 0) {
            EXPECT_EQ(opcode_handlers[op], illegal_opcode_handler) << std::hex << op;
        } else if (r.representative != -1) {
            EXPECT_EQ(opcode_handlers[op], opcode_handlers[r.representative]) << std::hex << op;
        }
    }
    // The loop would let through a whole class left on illegal_opcode_handler, since its members
    // still agree with their representative. This count would then fall short.
    EXPECT_EQ(with_handler, 46334);
    int listed = 0;
    // The list ends at a null handler. Strictly rising opcodes rule out duplicates, so the count
    // below is of distinct opcodes.
    for (const handler_entry *e = handler_list; e->handler; e++) {
        if (listed > 0) {
            EXPECT_GT(e->opcode, handler_list[listed - 1].opcode);
        }
        listed++;
    }
    EXPECT_EQ(listed, 1584);
}

// ---- a table that binds an opcode twice ----

// The decoder over a small table of its own, into a scratch record table, so
// the rest of the process keeps the built-in records.
class SmallTable : public ::testing::Test {
  protected:
    // A new fixture object is made for each test, so the records start out empty. TearDown moves
    // the global pointer away before this vector is destroyed.
    std::vector<opcode_info> scratch = std::vector<opcode_info>(65536);
    opcode_info *built_in = nullptr;
    int built_in_doubles = 0;

    void SetUp() override {
        built_in = opcode_info_table;
        // Saved along with the pointer, because a build over a small table replaces the count too.
        built_in_doubles = opcode_double_matches;
        opcode_info_table = scratch.data();
    }
    void TearDown() override {
        opcode_info_table = built_in;
        opcode_double_matches = built_in_doubles;
    }

    // The decoder's report on stderr.
    static std::string build(const std::vector<insn_desc> &table) {
        // Capture has to start before the build, which reports as it goes. Only the build step
        // runs here, without the merge, so these tests do not look at representatives.
        testing::internal::CaptureStderr();
        build_opcode_info(table);
        return testing::internal::GetCapturedStderr();
    }
};

// An entry of the built-in table by its text.
insn_desc entry(const char *text) {
    for (const insn_desc &d : insn_desc_table)
        if (std::strcmp(d.text, text) == 0) return d;
    // ADD_FAILURE does not stop the test; the empty entry returned below goes into the caller's
    // table.
    ADD_FAILURE() << "no entry \"" << text << "\"";
    return {};
}

// These are compared with strcmp, so the padding must match the built-in table's exactly.
constexpr const char *ext_w = "EXT.W   d[Dreg]", *ext_l = "EXT.L   d[Dreg]";

// The report form_generator relies on: one line for each of the eight
// opcodes EXT.W Dn, naming the entry that came second.
std::string doubles_of_ext_w(const char *second) {
    std::string lines;
    for (int n = 0; n < 8; n++)
        lines += "Double match: 488" + std::to_string(n) + ": " + second + "\n";
    return lines;
}

struct small_table_case {
    const char *what;
    std::vector<insn_desc> table;
    int doubles;
    std::string report;
    uint32_t size_of_ext_w_d0; // 1 word, 2 long: the later entry's size
};

TEST_F(SmallTable, AnOpcodeBoundTwiceIsCountedAndNamed) {
    insn_desc ext_l_over_ext_w = entry(ext_w);
    // Only the text changes, so the entry still covers the opcodes of EXT.W while it reads as
    // EXT.L. The size of 2 expected below therefore has to come from the text.
    ext_l_over_ext_w.text = ext_l;
    const small_table_case cases[] = {
        {"an entry twice",
         {entry(ext_w), entry("NOP"), entry(ext_w)},
         8,
         doubles_of_ext_w(ext_w),
         1},
        {"a second entry on the same words",
         {entry(ext_w), ext_l_over_ext_w},
         8,
         doubles_of_ext_w(ext_l),
         2},
        // Last, to show that each build counts afresh.
        {"distinct entries", {entry(ext_w), entry(ext_l), entry("NOP")}, 0, "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // This check also runs the build; the ones after it read the counter and the records it
        // left.
        EXPECT_EQ(build(c.table), c.report);
        EXPECT_EQ(opcode_double_matches, c.doubles);
        EXPECT_EQ(scratch[0x4880].mnemonic, uint32_t(i_EXT));
        EXPECT_EQ(scratch[0x4880].size, c.size_of_ext_w_d0);
    }
}

// Mask 0x28 has bits 3 and 5 set: the lowest is 3, counted from the other end 7 - 3 = 4, and
// clearing it leaves 0x20. An empty mask gives 8 and 7 - 8 = -1, neither of which is a bit number.
TEST(MovemTables, BitScan) {
    build_cpu_tables();
    EXPECT_EQ(movem_low_bit[0], 8);
    EXPECT_EQ(movem_low_bit_rev[0], -1);
    EXPECT_EQ(movem_clear_low[0], 0);
    EXPECT_EQ(movem_low_bit[0x28], 3);
    EXPECT_EQ(movem_low_bit_rev[0x28], 4);
    EXPECT_EQ(movem_clear_low[0x28], 0x20);
    EXPECT_EQ(movem_low_bit[0x80], 7);
}

} // namespace
