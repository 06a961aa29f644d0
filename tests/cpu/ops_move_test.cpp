// Data movement cases the single-instruction suite cannot show: the 68020
// EXT.B, stack-pointer byte steps, MOVEM with its own base register in the
// list, overlapping (An)+ / -(An) operands and MOVEP with a negative offset.
#include "cpu_fixture.h"
#include "read_counting_bank.h"

#include <utility>
#include <vector>

namespace {

class MoveTest : public CpuTest {
  protected:
    static uint8_t byte_at(uint32_t addr) { return uint8_t(read_byte(addr)); }
};

struct ext_case {
    uint16_t opcode;
    uint32_t before, after;
    uint8_t n, z;
};

TEST_F(MoveTest, ExtendsSignToTheRecordedWidth) {
    const ext_case cases[] = {
        {0x49C0, 0x12345680, 0xFFFFFF80, 1, 0}, // EXT.B: byte to long
        {0x49C3, 0xFFFF817F, 0x0000007F, 0, 0}, // EXT.B D3: the word's sign is ignored
        {0x49C0, 0xFFFFFF00, 0x00000000, 0, 1},
        {0x4880, 0x12345680, 0x1234FF80, 1, 0}, // EXT.W keeps the high word
        {0x4880, 0xFFFF0000, 0xFFFF0000, 0, 1}, // EXT.W: Z from the word only
        {0x48C0, 0x00008000, 0xFFFF8000, 1, 0}, // EXT.L
    };
    for (const auto &c : cases) {
        const int n = c.opcode & 7;
        d(n) = c.before;
        flag_v = flag_c = 1;
        run_one({c.opcode});
        EXPECT_EQ(d(n), c.after) << std::hex << c.opcode << " of " << c.before;
        EXPECT_EQ(flag_n, c.n) << std::hex << c.opcode << " of " << c.before;
        EXPECT_EQ(flag_z, c.z) << std::hex << c.opcode << " of " << c.before;
        EXPECT_EQ(flag_v | flag_c, 0);
    }
}

// A byte push or pop on A7 keeps the stack word aligned; other registers
// step by one.
struct step_case {
    const char *text;
    uint16_t opcode;
    int reg;        // address register that steps
    uint32_t start; // its value before
    int32_t step;   // its change
};

TEST_F(MoveTest, ByteStepOfTheStackPointer) {
    const step_case cases[] = {
        {"MOVE.B (A7)+,D0", 0x101F, 7, 0x3000, 2},
        {"MOVE.B (A6)+,D0", 0x101E, 6, 0x3000, 1},
        {"MOVE.B D0,-(A7)", 0x1F00, 7, 0x3000, -2},
        {"MOVE.B D0,-(A6)", 0x1D00, 6, 0x3000, -1},
        {"MOVE.B (A7)+,(A7)+", 0x1EDF, 7, 0x3000, 4},
        {"MOVE.B -(A7),-(A7)", 0x1F27, 7, 0x3000, -4},
        {"CMPM.B (A7)+,(A7)+", 0xBF0F, 7, 0x3000, 4},
        {"SUBX.B -(A7),-(A7)", 0x9F0F, 7, 0x3000, -4},
        {"ADDX.B -(A6),-(A6)", 0xDD0E, 6, 0x3000, -2},
    };
    for (const auto &c : cases) {
        a(c.reg) = c.start;
        run_one({c.opcode});
        EXPECT_EQ(a(c.reg), c.start + uint32_t(c.step)) << c.text;
    }
}

TEST_F(MoveTest, BytePushOnA7WritesTheHighByteOfTheWord) {
    a(7) = 0x3000;
    d(0) = 0x000000AB;
    run_one({0x1F00}); // MOVE.B D0,-(A7)
    EXPECT_EQ(byte_at(0x2FFE), 0xAB);
    EXPECT_EQ(byte_at(0x2FFF), 0x00);
}

// The source's side effect comes first; the destination sees the register
// as the source left it.
struct overlap_case {
    const char *text;
    uint16_t opcode;
    uint32_t a0_after;
    uint32_t written_at; // where the source value lands
};

TEST_F(MoveTest, SourceIsCompleteBeforeTheDestination) {
    const overlap_case cases[] = {
        {"MOVE.L (A0)+,-(A0)", 0x2118, 0x2000, 0x2000},
        {"MOVE.B (A0)+,(A0)+", 0x10D8, 0x2002, 0x2001},
        {"MOVE.W -(A0),-(A0)", 0x3120, 0x1FFC, 0x1FFC},
    };
    for (const auto &c : cases) {
        SetUp();
        poke_words(0x1FFC, {0x1111, 0x2222, 0xA1B2, 0xC3D4, 0x5555});
        a(0) = 0x2000;
        const uint32_t source = c.opcode == 0x3120 ? 0x1FFE : 0x2000;
        const uint8_t first = byte_at(source);
        run_one({c.opcode});
        EXPECT_EQ(a(0), c.a0_after) << c.text;
        EXPECT_EQ(byte_at(c.written_at), first) << c.text;
    }
    // The long form must not have touched the words below A0.
    SetUp();
    poke_words(0x1FFC, {0x1111, 0x2222, 0xA1B2, 0xC3D4});
    a(0) = 0x2000;
    run_one({0x2118});
    EXPECT_EQ(read_long(0x1FFC), 0x11112222u);
    EXPECT_EQ(read_long(0x2000), 0xA1B2C3D4u);
}

// ---- MOVEM with the base register in the list ----

TEST_F(MoveTest, MovemPredecrementStoresTheOldBase) {
    // MOVEM.L D0/A7,-(A7): in the reversed mask D0 is bit 15, A7 bit 0.
    a(7) = 0x8000;
    d(0) = 0x11111111;
    run_one({0x48E7, 0x8001});
    EXPECT_EQ(a(7), 0x7FF8u);
    EXPECT_EQ(read_long(0x7FFC), 0x8000u);
    EXPECT_EQ(read_long(0x7FF8), 0x11111111u);

    // MOVEM.W D0/A0,-(A0): the low word of the old A0, D0 below it.
    a(0) = 0x00123000;
    d(0) = 0xAAAA5555;
    run_one({0x48A0, 0x8080});
    EXPECT_EQ(a(0), 0x00122FFCu);
    EXPECT_EQ(read_word(0x122FFE), 0x3000u);
    EXPECT_EQ(read_word(0x122FFC), 0x5555u);
}

TEST_F(MoveTest, MovemPredecrementOrder) {
    // MOVEM.L D0-D1/A0-A1,-(A2): A1 at the top, D0 at the bottom.
    for (int i = 0; i < 2; i++) {
        d(i) = 0xD0 + i;
        a(i) = 0xA0 + i;
    }
    a(2) = 0x4000;
    run_one({0x48E2, 0xC0C0});
    EXPECT_EQ(a(2), 0x3FF0u);
    EXPECT_EQ(read_long(0x3FF0), 0xD0u);
    EXPECT_EQ(read_long(0x3FF4), 0xD1u);
    EXPECT_EQ(read_long(0x3FF8), 0xA0u);
    EXPECT_EQ(read_long(0x3FFC), 0xA1u);
}

// Every value of either mask byte, both sizes, all three ways (to memory
// going up and going down, back into the registers), against the 68000's
// order worked out one register at a time.
TEST_F(MoveTest, MovemMovesEveryMaskByteInTheChipsOrder) {
    std::vector<uint16_t> masks;
    for (uint16_t b = 0; b < 256; b++) {
        masks.push_back(uint16_t(0xA500 | b));
        masks.push_back(uint16_t(b << 8 | 0x5A));
    }
    const auto value_of = [](int r) { return 0x7E008000u + uint32_t(r) * 0x01010101u; };
    const auto reset_registers = [&] {
        for (int r = 0; r < 16; r++)
            cpu_regs.r[r] = value_of(r);
    };
    constexpr uint32_t base = 0x4000;
    for (const int n : {2, 4}) {
        const uint16_t size_bit = n == 4 ? 0x40 : 0;
        for (const uint16_t mask : masks) {
            SCOPED_TRACE(testing::Message() << "size " << n << ", mask 0x" << std::hex << mask);
            const auto part = [n](uint32_t v) { return n == 4 ? v : v & 0xFFFF; };
            const auto at = [n](uint32_t addr) {
                return n == 4 ? read_long(addr) : read_word(addr);
            };
            // MOVEM mask,(A6): bit i is register i, going up from A6.
            for (uint32_t p = base - 64; p < base + 64; p += 4)
                write_long(p, 0);
            reset_registers();
            a(6) = base;
            run_one({uint16_t(0x4896 | size_bit), mask});
            uint32_t addr = base;
            for (int r = 0; r < 16; r++) {
                if (!(mask >> r & 1)) continue;
                const uint32_t expected = r == 14 ? part(base) : part(value_of(r));
                EXPECT_EQ(at(addr), expected) << "register " << r << " going up";
                addr += uint32_t(n);
            }
            EXPECT_EQ(at(addr), 0u) << "past the last register";
            // MOVEM mask,-(A6): bit i is register 15 - i, going down.
            for (uint32_t p = base - 64; p < base + 64; p += 4)
                write_long(p, 0);
            reset_registers();
            a(6) = base;
            run_one({uint16_t(0x48A6 | size_bit), mask});
            addr = base;
            for (int i = 0; i < 16; i++) {
                if (!(mask >> i & 1)) continue;
                addr -= uint32_t(n);
                const int r = 15 - i;
                const uint32_t expected = r == 14 ? part(base) : part(value_of(r));
                EXPECT_EQ(at(addr), expected) << "register " << r << " going down";
            }
            EXPECT_EQ(a(6), addr);
            EXPECT_EQ(at(addr - uint32_t(n)), 0u) << "below the last register";
            // MOVEM (A6)+,mask: words sign-extended, A6 the final address.
            for (uint32_t p = 0; p < 64; p += 2)
                write_word(base + p, uint16_t(0x8100 + p));
            reset_registers();
            a(6) = base;
            run_one({uint16_t(0x4C9E | size_bit), mask});
            addr = base;
            for (int r = 0; r < 16; r++) {
                if (!(mask >> r & 1)) {
                    if (r != 14) {
                        EXPECT_EQ(cpu_regs.r[r], value_of(r)) << "register " << r;
                    }
                    continue;
                }
                const uint32_t loaded =
                    n == 4 ? read_long(addr) : uint32_t(int16_t(read_word(addr)));
                if (r != 14) {
                    EXPECT_EQ(cpu_regs.r[r], loaded) << "register " << r << " loaded";
                }
                addr += uint32_t(n);
            }
            EXPECT_EQ(a(6), addr);
        }
    }
}

// Moves into a register from buffer memory outside low RAM read through the
// bank's base, a byte as the first of two: at a buffer's last bytes the one
// behind is a spare byte, which must not show.
TEST_F(MoveTest, MovesFromABuffersLastBytesReadThemAlone) {
    struct move_case {
        const char *text;
        std::vector<uint16_t> words;
        uint32_t a0, d0_after;
        uint8_t n;
    };
    const move_case cases[] = {
        {"MOVE.B (A0),D0", {0x1010}, 0x7FFFFF, 0x11111180, 1},
        {"MOVE.B -1(A0,D1.W),D0", {0x1030, 0x10FF}, 0x800000, 0x11111180, 1},
        {"MOVE.W (A0),D0", {0x3010}, 0x7FFFFE, 0x11117F80, 0},
        {"MOVE.L (A0),D0", {0x2010}, 0x7FFFFC, 0xC0DE7F80, 1},
    };
    for (const move_case &c : cases) {
        SCOPED_TRACE(c.text);
        test_byte(0x7FFFF0) = 0x0A;
        test_byte(0x7FFFF1) = 0x0B;
        test_byte(0x7FFFFC) = 0xC0;
        test_byte(0x7FFFFD) = 0xDE;
        test_byte(0x7FFFFE) = 0x7F;
        test_byte(0x7FFFFF) = 0x80;
        d(0) = 0x11111111;
        d(1) = 0;
        a(0) = c.a0;
        std::vector<uint16_t> program = c.words;
        run_one_unchecked(program);
        EXPECT_EQ(d(0), c.d0_after);
        EXPECT_EQ(flag_n, c.n);
        EXPECT_EQ(flag_z, 0);
    }
}

TEST_F(MoveTest, MovemControlModeStoresTheBaseAsIs) {
    // MOVEM.L D0/A0,(A0): D0 first, then A0 above it.
    a(0) = 0x5000;
    d(0) = 0x01020304;
    run_one({0x48D0, 0x0101});
    EXPECT_EQ(a(0), 0x5000u);
    EXPECT_EQ(read_long(0x5000), 0x01020304u);
    EXPECT_EQ(read_long(0x5004), 0x5000u);
}

TEST_F(MoveTest, MovemPostincrementBaseGetsTheFinalAddress) {
    // MOVEM.W (A0)+,D0/A0: D0 sign-extended, the loaded A0 replaced.
    poke_words(0x2000, {0x8001, 0x1234});
    a(0) = 0x2000;
    d(0) = 0x55555555;
    run_one({0x4C98, 0x0101});
    EXPECT_EQ(d(0), 0xFFFF8001u);
    EXPECT_EQ(a(0), 0x2004u);

    // MOVEM.L (A1)+,D1/A1
    poke_words(0x3000, {0x0000, 0x0007, 0x0000, 0x9999});
    a(1) = 0x3000;
    run_one({0x4CD9, 0x0202});
    EXPECT_EQ(d(1), 7u);
    EXPECT_EQ(a(1), 0x3008u);
}

TEST_F(MoveTest, MovemControlModeLoadsTheBase) {
    // MOVEM.L (A0),D0/A0: without a register step the loaded value stays.
    poke_words(0x2000, {0x0000, 0x0011, 0x0000, 0x6000});
    a(0) = 0x2000;
    run_one({0x4CD0, 0x0101});
    EXPECT_EQ(d(0), 0x11u);
    EXPECT_EQ(a(0), 0x6000u);

    // MOVEM.W (d16,PC),A3: the displacement is counted from its own word.
    poke_words(code + 4 + 0x20, {0xFFFE});
    run_one({0x4CBA, 0x0800, 0x0020});
    EXPECT_EQ(a(3), 0xFFFFFFFEu);
}

TEST_F(MoveTest, MovemLeavesFlagsAndEmptyMaskMovesNothing) {
    flag_x = flag_n = flag_z = flag_v = flag_c = 1;
    a(0) = 0x2000;
    run_one({0x48E0, 0x0000}); // MOVEM.L <none>,-(A0)
    EXPECT_EQ(a(0), 0x2000u);
    run_one({0x4CD8, 0x0000}); // MOVEM.L (A0)+,<none>
    EXPECT_EQ(a(0), 0x2000u);
    EXPECT_EQ(flag_x & flag_n & flag_z & flag_v & flag_c, 1);
}

// A run of registers that lies in one bank of memory moves through the host
// pointer; across a bank's end or onto a device each goes its own way. The
// result is the same either way.
std::vector<std::pair<uint32_t, uint32_t>> device_writes;
uint32_t device_read_long(uint32_t addr) {
    return 0xDE000000 | (addr & 0xFFFF);
}
void device_write_long(uint32_t addr, uint32_t v) {
    device_writes.emplace_back(addr, v);
}

TEST_F(MoveTest, MovemOverABanksEndOrADeviceMatchesTheDirectPath) {
    struct transfer {
        uint32_t base; // A0 before
        const char *text;
    };
    // MOVEM.L D0-D3,-(A0) then MOVEM.L (A0)+,D4-D7: inside a bank, ending
    // at a bank's end, starting at one, and straddling one.
    for (const transfer c :
         {transfer{0x23000, "inside"}, transfer{0x30000, "ends at a bank"},
          transfer{0x40010, "starts at a bank"}, transfer{0x50008, "straddles"}}) {
        SetUp();
        for (int i = 0; i < 4; i++)
            d(i) = 0x11111111u * uint32_t(i + 1);
        a(0) = c.base;
        run_one({0x48E0, 0xF000});
        EXPECT_EQ(a(0), c.base - 16) << c.text;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(read_long(c.base - 16 + 4 * i), d(i)) << c.text << " D" << i;
        run_one({0x4CD8, 0x00F0});
        EXPECT_EQ(a(0), c.base) << c.text;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(d(4 + i), d(i)) << c.text << " D" << 4 + i;
    }

    // A device bank: every register through its row, in order.
    mem_bank device = plain_row(0x60);
    device.read_long = device_read_long;
    device.write_long = device_write_long;
    map_banks(device, 0x60, 1);
    device_writes.clear();
    d(0) = 1;
    d(1) = 2;
    a(1) = 0x600100;
    run_one({0x48E1, 0xC000}); // MOVEM.L D0-D1,-(A1)
    EXPECT_EQ(device_writes,
              (std::vector<std::pair<uint32_t, uint32_t>>{{0x6000FC, 2}, {0x6000F8, 1}}));
    a(1) = 0x600100;
    run_one({0x4CD9, 0x0003}); // MOVEM.L (A1)+,D0-D1
    EXPECT_EQ(d(0), 0xDE000100u);
    EXPECT_EQ(d(1), 0xDE000104u);
    EXPECT_EQ(a(1), 0x600108u);

    // Half in the memory below the device, half in it.
    device_writes.clear();
    a(1) = 0x600004;
    run_one({0x48E1, 0xC000});
    EXPECT_EQ(device_writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x600000, 0xDE000104u}}));
    EXPECT_EQ(read_long(0x5FFFFC), 0xDE000100u);
}

// A transfer inside low RAM takes one pass over the mask; near low RAM's
// end, or where another row covers a bank of RAM, it goes span by span or
// register by register. Five registers from all over the file, each way:
// the same memory and registers.
TEST_F(MoveTest, MovemInAndOutOfLowRamTakesEveryWayAlike) {
    const int regs[] = {1, 3, 7, 10, 14}; // D1, D3, D7, A2, A6: in memory order
    auto set_registers = [&] {
        for (int i = 0; i < 5; i++)
            cpu_regs.r[regs[i]] = 0x01020304u * uint32_t(i + 1) + 0x10u * uint32_t(regs[i]);
    };
    auto expect_in_memory = [&](uint32_t at, const char *text) {
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(read_long(at + 4 * uint32_t(i)),
                      0x01020304u * uint32_t(i + 1) + 0x10u * uint32_t(regs[i]))
                << text << " register " << regs[i];
    };
    struct transfer {
        uint32_t base; // A1 before
        const char *text;
    };
    for (const transfer c :
         {transfer{0x23000, "inside low RAM"}, transfer{0x400000, "at low RAM's end"},
          transfer{0x3FFFEC, "up to low RAM's end"}, transfer{0x10008, "over a bank's end"}}) {
        load_program(code, {0x48E1, 0x5122,   // MOVEM.L D1/D3/D7/A2/A6,-(A1)
                            0x4CD9, 0x448A,   // MOVEM.L (A1)+,D1/D3/D7/A2/A6
                            0x48D1, 0x448A}); // MOVEM.L D1/D3/D7/A2/A6,(A1)
        set_registers();
        a(1) = c.base;
        step();
        EXPECT_EQ(a(1), c.base - 20) << c.text;
        expect_in_memory(c.base - 20, c.text);
        for (int r : regs)
            cpu_regs.r[r] = 0;
        step();
        EXPECT_EQ(a(1), c.base) << c.text;
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(cpu_regs.r[regs[i]],
                      0x01020304u * uint32_t(i + 1) + 0x10u * uint32_t(regs[i]))
                << c.text << " register " << regs[i];
        if (c.base + 20 <= ram_size) {
            a(1) = c.base;
            step();
            expect_in_memory(c.base, c.text);
        }
    }

    // A device over bank 0x10 of RAM: its two registers through its row.
    mem_bank device = plain_row(0x60);
    device.write_long = device_write_long;
    map_banks(device, 0x10, 1);
    device_writes.clear();
    load_program(code, {0x48E1, 0x5122});
    set_registers();
    a(1) = 0x100008;
    step();
    EXPECT_EQ(device_writes, (std::vector<std::pair<uint32_t, uint32_t>>{
                                 {0x100004, cpu_regs.r[14]}, {0x100000, cpu_regs.r[10]}}));
    EXPECT_EQ(read_long(0xFFFFC), cpu_regs.r[7]);
    EXPECT_EQ(read_long(0xFFFF4), cpu_regs.r[1]);
}

// ---- MOVEP ----

TEST_F(MoveTest, MovepNegativeDisplacement) {
    // MOVEP.W D0,(-2,A1) writes at A1 - 2 and A1, skipping the bytes between.
    poke_words(0x1FFE, {0xEEEE, 0xEEEE});
    a(1) = 0x2000;
    d(0) = 0xFFFF1234;
    run_one({0x0189, 0xFFFE});
    EXPECT_EQ(read_word(0x1FFE), 0x12EEu);
    EXPECT_EQ(read_word(0x2000), 0x34EEu);
    EXPECT_EQ(a(1), 0x2000u);

    // And back: MOVEP.W (-2,A1),D2 keeps the high word of D2.
    d(2) = 0xABCD0000;
    run_one({0x0509, 0xFFFE});
    EXPECT_EQ(d(2), 0xABCD1234u);
}

// ---- destinations that are written without being read ----

// On real hardware a read can have side effects (a device register), so CLR
// and MOVE must not read their target: the counted bank shows it.

struct read_count_case {
    const char *text;
    uint16_t opcode;
    int reads;
    uint16_t word_after;
};

TEST_F(MoveTest, WriteOnlyDestinations) {
    map_counted_bank();
    const read_count_case cases[] = {
        {"CLR.W (A0)", 0x4250, 0, 0x0000},
        {"CLR.B (A0)", 0x4210, 0, 0x00FF},
        {"MOVE.W D0,(A0)", 0x3080, 0, 0x1234},
        {"ADD.W D0,(A0)", 0xD150, 1, 0x1233}, // for contrast: read-modify-write
        {"TAS (A0)", 0x4AD0, 1, 0xFFFF},
    };
    for (const auto &c : cases) {
        poke_words(counted, {0xFFFF});
        a(0) = counted;
        d(0) = 0x1234;
        reads_seen = 0;
        run_one({c.opcode});
        EXPECT_EQ(reads_seen, c.reads) << c.text;
        EXPECT_EQ(read_word(counted), c.word_after) << c.text;
    }
}

// ---- LEA / PEA ----

TEST_F(MoveTest, PeaOfTheStackPointerPushesItsOldValue) {
    a(7) = 0x8000;
    run_one({0x486F, 0x0010}); // PEA (16,A7)
    EXPECT_EQ(a(7), 0x7FFCu);
    EXPECT_EQ(read_long(0x7FFC), 0x8010u);
}

TEST_F(MoveTest, LeaAbsoluteShortSignExtends) {
    run_one({0x41F8, 0x8000}); // LEA ($8000).W,A0
    EXPECT_EQ(a(0), 0xFFFF8000u);
}

} // namespace
