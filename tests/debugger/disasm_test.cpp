// The disassembler and the state dump on a bare 68000 with flat RAM: every
// addressing-mode id, both index formats, every condition, branch targets,
// the ILLEGAL fallback and the Macintosh trap names, each against the exact
// line the debugger prints.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <zlib.h>

#include "cpu/cpu_fixture.h"
#include "debugger/debugger.h"

namespace {

std::string captured(void (*print)(void *), void *arg) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    print(arg);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class DisasmTest : public CpuTest {
  protected:
    void SetUp() override {
        CpuTest::SetUp();
        a(0) = 0x00001000;
        a(1) = 0x00002000;
        d(1) = 0xABCD0003; // low word 3
        d(2) = 0xFFFFFFFE; // -2
        write_long(0x100C, 0x00005000);
        write_long(0x1000, 0x00006000);
        // Z set, N, V and C clear: T, LS, CC, EQ, VC, PL, GE and LE hold.
        flag_z = 1;
    }

    // The listing of count instructions at addr, and where it ended.
    std::string list(uint32_t addr, uint32_t count, uint32_t *next = nullptr) {
        struct call {
            uint32_t addr;
            uint32_t count;
            uint32_t *next;
        } c{addr, count, next};
        return captured(
            [](void *p) {
                auto *c = static_cast<call *>(p);
                disassemble(c->addr, c->next, c->count);
            },
            &c);
    }

    // "%08x: " and the five words at addr, as every listed line begins.
    static std::string prefix(uint32_t addr) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%08x: %04x %04x %04x %04x %04x ", addr,
                      read_word(addr), read_word(addr + 2), read_word(addr + 4),
                      read_word(addr + 6), read_word(addr + 8));
        return buffer;
    }
};

struct listing_case {
    std::vector<uint16_t> words;
    const char *expected; // after the address and the five words
};

constexpr uint32_t at = 0x3000;

TEST_F(DisasmTest, ListsEachInstructionAsTheInterpreterDecodesIt) {
    const listing_case cases[] = {
        // Dreg, Areg, Aind, Aipi, Apdi
        {{0x2248}, "MOVEA.L A0,A1"},
        {{0x3318}, "MOVE.W (A0)+,-(A1)"},
        {{0x4A50}, "TST.W (A0)"},
        {{0xC342}, "EXG.L D1,D2"},
        // Ad16 with a negative displacement
        {{0x4A28, 0xFFFC}, "TST.B (A0,$fffc) == $00000ffc"},
        // Ad8r, brief format: word index scaled, long address index with a
        // negative displacement printed sign-extended
        {{0x4AB0, 0x1406}, "TST.L (A0, D1.W*4, $06) == $00001012"},
        {{0x4AB0, 0x98FE}, "TST.L (A0, A1.L*1, $fffffffe) == $00002ffe"},
        // Ad8r, full format: word base displacement, memory indirect with the
        // index added before the indirection, word outer displacement
        {{0x4AB0, 0x2B22, 0x0010, 0x0004}, "TST.L (A0, D2.L*2+16)+4 == $00005004"},
        // absw (sign-extended), absl
        {{0x4A78, 0xFFF0}, "TST.W $fffffff0"},
        {{0x4A79, 0x0012, 0x3456}, "TST.W $00123456"},
        // PC16 and PC8r: the base is the extension word's address
        {{0x41FA, 0x0020}, "LEA.L (PC,$0020) == $00003022,A0"},
        {{0x43FB, 0x1010}, "LEA.L (PC, D1.W*1, $10) == $00003015,A1"},
        // PC8r, full format: base suppressed, long base displacement, memory
        // indirect with the index added after it, long outer displacement
        {{0x41FB, 0x11B7, 0x0000, 0x1000, 0xFFFF, 0xFFF0},
         "LEA.L (D1.W*1+4096)+-16 == $00005ff3,A0"},
        // Immd by size
        {{0x0000, 0x0012}, "OR.B #$12,D0"},
        {{0x0040, 0x1234}, "OR.W #$1234,D0"},
        {{0x0080, 0x1234, 0x5678}, "OR.L #$12345678,D0"},
        // ImmWord, ImmQuick (MOVEQ -1, ADDQ 8, TRAP)
        {{0x4E50, 0xFFF8}, "LINK.W A0,#$fff8"},
        {{0x76FF}, "MOVE.L #$ffffffff,D3"},
        {{0x5080}, "ADD.L #$00000008,D0"},
        {{0x4E4F}, "TRAP.L #$0000000f"},
        // Branches: byte and word displacements, DBcc, BSR
        {{0x6704}, "BEQ.B #$00000004 == 00003006 (TRUE)"},
        {{0x66FE}, "BNE.B #$fffffffe == 00003000 (FALSE)"},
        {{0x6700, 0x0100}, "BEQ.W #$0100 == 00003102 (TRUE)"},
        {{0x6000, 0xFF00}, "BT .W #$ff00 == 00002f02 (TRUE)"},
        {{0x51C9, 0xFFFC}, "DBF .W D1,#$fffc == 00002ffe (FALSE)"},
        {{0x57C9, 0x0010}, "DBEQ.W D1,#$0010 == 00003012 (TRUE)"},
        {{0x6110}, "BSR.B #$00000010 == 00003012"},
        {{0x6100, 0x0200}, "BSR.W #$0200 == 00003202"},
        {{0x6100, 0xFFFE}, "BSR.W #$fffe == 00003000"},
        // Scc: a condition with no displacement points after the opcode
        {{0x57C0}, "SEQ.B D0 == 00003002 (TRUE)"},
        // No instruction: the record of ILLEGAL, with its long suffix
        {{0x4AFC}, "ILLEGAL.L "},
        {{0xFFFF}, "ILLEGAL.L "},
        {{0x4E7B}, "ILLEGAL.L "},
        // A-line words name their Macintosh trap
        {{0xA002}, "ILLEGAL.L ; _Read"},
        {{0xA402}, "ILLEGAL.L ; _Read"},
        {{0xA9A0}, "ILLEGAL.L ; _GetResource"},
        {{0xAD4B}, "ILLEGAL.L ; _PlotIcon"},
        {{0xA0FF}, "ILLEGAL.L "},
    };
    for (const listing_case &c : cases) {
        std::memset(mac_ram + at, 0, 16);
        for (size_t i = 0; i < c.words.size(); i++)
            write_word(at + uint32_t(2 * i), c.words[i]);
        uint32_t next = 0;
        const std::string line = list(at, 1, &next);
        EXPECT_EQ(line, prefix(at) + c.expected + "\n");
        EXPECT_EQ(next, at + 2 * c.words.size()) << c.expected;
    }
}

TEST_F(DisasmTest, LineStartsWithTheAddressAndAlwaysFiveWords) {
    load_program(0x3000, {0x4E71, 0x4E75});
    EXPECT_EQ(list(0x3000, 2), "00003000: 4e71 4e75 0000 0000 0000 NOP.L \n"
                               "00003002: 4e75 0000 0000 0000 0000 RTS.L \n");
}

TEST_F(DisasmTest, EveryConditionIsEvaluatedOnTheCurrentFlags) {
    // Bcc.B +4 for each condition but 1 (that encoding is BSR), and DBcc for
    // all sixteen, with flags N=1 V=0 Z=0 C=1.
    flag_z = 0;
    flag_n = 1;
    flag_c = 1;
    const bool holds[16] = {true, false, false, true, false, true, true,  false,
                            true, false, false, true, false, true, false, true};
    for (int c = 0; c < 16; c++) {
        std::string name = cond_names[c];
        const std::string truth = holds[c] ? "(TRUE)" : "(FALSE)";
        if (c != 1) {
            write_word(at, uint16_t(0x6004 | c << 8));
            EXPECT_EQ(list(at, 1),
                      prefix(at) + "B" + name + ".B #$00000004 == 00003006 " + truth + "\n");
        }
        write_word(at, uint16_t(0x50C8 | c << 8 | 3));
        write_word(at + 2, 0x0008);
        EXPECT_EQ(list(at, 1),
                  prefix(at) + "DB" + name + ".W D3,#$0008 == 0000300a " + truth + "\n");
    }
}

TEST_F(DisasmTest, CountZeroPrintsNothingAndNextIsTheStart) {
    uint32_t next = 0;
    EXPECT_EQ(list(0x3000, 0, &next), "");
    EXPECT_EQ(next, 0x3000u);
}

TEST_F(DisasmTest, ListingLeavesThePcAndFetchPointerAlone) {
    load_program(0x1000, {0x4E71});
    const uint8_t *host = cpu_regs.pc_host;
    list(0x3000, 5);
    EXPECT_EQ(current_pc(), 0x1000u);
    EXPECT_EQ(cpu_regs.pc_host, host);
}

struct operand_case {
    int reg, mode, size;
    std::vector<uint16_t> words; // extension words at the listing position
    const char *text;
    int32_t value;
};

TEST_F(DisasmTest, FormatOperandCoversEveryModeIdAndReturnsImmediates) {
    const operand_case cases[] = {
        {3, Dreg, 2, {}, "D3", 0},
        {4, Areg, 2, {}, "A4", 0},
        {0, Aind, 2, {}, "(A0)", 0},
        {1, Aipi, 2, {}, "(A1)+", 0},
        {2, Apdi, 2, {}, "-(A2)", 0},
        {0, Ad16, 1, {0x0010}, "(A0,$0010) == $00001010", 0},
        {1, Ad8r, 1, {0x1000}, "(A1, D1.W*1, $00) == $00002003", 0},
        {0, absw, 1, {0x7FFE}, "$00007ffe", 0},
        {0, absl, 1, {0x00AB, 0xCDEF}, "$00abcdef", 0},
        {0, PC16, 1, {0x8000}, "(PC,$8000) == $ffffb000", 0},
        {0, PC8r, 1, {0x9004}, "(PC, A1.W*1, $04) == $00005004", 0},
        {0, Immd, 0, {0x12FE}, "#$fe", 0},
        {0, Immd, 1, {0xFFFF}, "#$ffff", 0},
        {0, Immd, 2, {0x8000, 0x0001}, "#$80000001", 0},
        {0, ImmByte, 0, {0x12F0}, "#$f0", -16},
        {0, ImmWord, 1, {0xFFFE}, "#$fffe", -2},
        {0, ImmLong, 2, {0xFFFF, 0xFF00}, "#$ffffff00", -256},
        {0xFF, ImmQuick, 2, {}, "#$ffffffff", -1},
        {8, ImmQuick, 2, {}, "#$00000008", 8},
    };
    for (const operand_case &c : cases) {
        // The listing position is set by a listing of no instruction.
        uint32_t next = 0;
        list(0x3000, 0, &next);
        for (size_t i = 0; i < c.words.size(); i++)
            write_word(0x3000 + uint32_t(2 * i), c.words[i]);
        std::string out = "x:";
        EXPECT_EQ(format_operand(c.reg, c.mode, c.size, &out), c.value) << c.text;
        EXPECT_EQ(out, std::string("x:") + c.text);
    }
}

TEST_F(DisasmTest, ListingReadsDevicesWithoutSideEffects) {
    // A row whose reads count; peek must not reach them.
    static int reads;
    reads = 0;
    mem_bank row = low_ram_row::row();
    row.read_word = [](uint32_t addr) {
        reads++;
        return low_ram_row::read_word(addr);
    };
    row.read_long = [](uint32_t addr) {
        reads++;
        return low_ram_row::read_long(addr);
    };
    map_banks(row, 0, 1);
    write_word(0x3000, 0x4AB0);
    write_word(0x3002, 0x0113); // full format, memory indirect
    list(0x3000, 3);
    memory_dump(0x3000, nullptr, 2);
    EXPECT_EQ(reads, 0);
}

// d and m take any count: a listing ends at the end of the address space
// (the count is no signed number that turns negative), and whatever is
// left of it when the quit comes is not listed.
TEST_F(DisasmTest, LongListingsEndAtTheEndOfTheAddressSpaceAndAtTheQuit) {
    for (uint32_t a = 0xFFFFF0; a < 0x1000000; a += 2)
        write_word(a, 0x4E71); // NOP, mirrored at 0xFFFFFFF0
    uint32_t next = 1;
    const std::string listed = list(0xFFFFFFF0, 0xFFFFFFFF, &next);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 8) << listed;
    EXPECT_NE(listed.find("fffffffe: 4e71"), std::string::npos) << listed;
    EXPECT_EQ(next, 0u);

    struct dump_call {
        uint32_t addr, lines, next;
    } m{0xFFFFFFC0, 0xFFFFFFFF, 1};
    auto dumped = [](dump_call &c) {
        return captured(
            [](void *p) {
                auto *c = static_cast<dump_call *>(p);
                memory_dump(c->addr, &c->next, c->lines);
            },
            &c);
    };
    const std::string words = dumped(m);
    EXPECT_EQ(std::count(words.begin(), words.end(), '\n'), 2) << words;
    EXPECT_EQ(m.next, 0u);

    cpu_quit = true;
    EXPECT_EQ(list(0x1000, 0x7FFFFFFF), "");
    dump_call from_zero{0, 0xFFFFFFFF, 1};
    EXPECT_EQ(dumped(from_zero), "");
    cpu_quit = false;
}

std::string dump(uint32_t *next) {
    return captured([](void *p) { dump_state(static_cast<uint32_t *>(p)); }, next);
}

TEST_F(DisasmTest, DumpStateInSupervisorModeShowsIspEqualToA7) {
    load_program(0x4000, {0x4E71});
    for (int i = 0; i < 8; i++)
        d(i) = 0x11111111u * uint32_t(i);
    for (int i = 0; i < 7; i++)
        a(i) = 0x01000000u + uint32_t(i);
    a(7) = 0x7FF0;
    cpu_regs.isp = 0; // stale: the dump refreshes it
    cpu_regs.usp = 0x6000;
    cpu_regs.vbr = 0x200;
    cpu_regs.intmask = 3;
    cpu_regs.t1 = 1;
    flag_x = 1;
    flag_z = 0;
    flag_c = 1;
    cpu_regs.fp[1] = 1.5;
    cpu_regs.fp[6] = -2;
    cpu_regs.fpsr = 0x09000000; // N and NAN
    uint32_t next = 0;
    EXPECT_EQ(dump(&next), "D0: 00000000 D1: 11111111 D2: 22222222 D3: 33333333 \n"
                           "D4: 44444444 D5: 55555555 D6: 66666666 D7: 77777777 \n"
                           "A0: 01000000 A1: 01000001 A2: 01000002 A3: 01000003 \n"
                           "A4: 01000004 A5: 01000005 A6: 01000006 A7: 00007ff0 \n"
                           "USP=00006000 ISP=00007ff0 MSP=00000000 VBR=00000200\n"
                           "T=10 S=1 M=0 X=1 N=0 Z=0 V=0 C=1 IMASK=3\n"
                           "FP0: 0 FP1: 1.5 FP2: 0 FP3: 0 \n"
                           "FP4: 0 FP5: 0 FP6: -2 FP7: 0 \n"
                           "N=1 Z=0 I=0 NAN=1\n"
                           "00004000: 4e71 0000 0000 0000 0000 NOP.L \n"
                           "next PC: 00004002\n");
    EXPECT_EQ(next, 0x4002u);
    EXPECT_EQ(current_pc(), 0x4000u);
}

TEST_F(DisasmTest, DumpStateInUserModeShowsUspEqualToA7) {
    load_program(0x4000, {0x4E71});
    cpu_regs.s = 0;
    cpu_regs.isp = 0x8000;
    a(7) = 0x6FFC;
    cpu_regs.usp = 0;
    const std::string out = dump(nullptr);
    EXPECT_NE(out.find("USP=00006ffc ISP=00008000 MSP=00000000 VBR=00000000\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("T=00 S=0 M=0"), std::string::npos) << out;
    EXPECT_EQ(out.find("next PC"), std::string::npos) << "no next PC without a place for it";
    EXPECT_EQ(current_pc(), 0x4000u);
}

} // namespace

namespace {

// Every opcode word followed by the same four extension words, registers
// and flags zero: the mnemonic and operands of each line (after the address
// and the five words), one line per opcode in order. The fixture is the
// whole listing, so that any change in how a word decodes or lists shows.
// KESTROVA_WRITE_GOLDEN=1 writes it anew (then review the difference).
std::vector<std::string> listing_of_every_opcode() {
    testing::internal::CaptureStdout();
    for (uint32_t op = 0; op < 65536; op++) {
        write_word(0x1000, op);
        write_word(0x1002, 0x1234);
        write_word(0x1004, 0x5678);
        write_word(0x1006, 0x9ABC);
        write_word(0x1008, 0xDEF0);
        disassemble(0x1000, nullptr, 1);
    }
    std::fflush(stdout);
    const std::string all = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start + 35, end - start - 35));
    return lines;
}

TEST_F(DisasmTest, ListingOfEveryOpcodeMatchesTheFixture) {
    cpu_regs = {};
    flag_x = flag_n = flag_z = flag_v = flag_c = 0;
    const std::vector<std::string> lines = listing_of_every_opcode();
    ASSERT_EQ(lines.size(), 65536u);
    const std::string fixture = std::string(DEBUGGER_TEST_DIR) + "/all_opcodes.listing.gz";

    const char *write = std::getenv("KESTROVA_WRITE_GOLDEN");
    if (write && std::strcmp(write, "1") == 0) {
        gzFile out = gzopen(fixture.c_str(), "wb9");
        ASSERT_TRUE(out);
        for (const std::string &l : lines)
            gzprintf(out, "%s\n", l.c_str());
        gzclose(out);
        GTEST_SKIP() << "wrote " << fixture;
    }

    gzFile in = gzopen(fixture.c_str(), "rb");
    ASSERT_TRUE(in) << "no fixture " << fixture;
    std::string expected;
    char buffer[65536];
    for (int n; (n = gzread(in, buffer, sizeof buffer)) > 0;)
        expected.append(buffer, size_t(n));
    gzclose(in);
    int differences = 0;
    size_t start = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        const size_t end = expected.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the fixture ends at opcode " << op;
        const std::string want = expected.substr(start, end - start);
        start = end + 1;
        if (want != lines[op] && ++differences <= 10)
            ADD_FAILURE() << std::hex << "opcode " << op << ": listed \"" << lines[op]
                          << "\", the fixture has \"" << want << "\"";
    }
    EXPECT_EQ(differences, 0);
}

} // namespace
