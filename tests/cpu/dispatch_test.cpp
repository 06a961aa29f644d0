// The handler chain: every handler ends by jumping to the next one, at the
// depth it was called at, so that a run of any length keeps a flat stack;
// and one instruction run outside the interpreter loop stays one instruction.
#include <array>
#include <cstring>
#include <vector>

#include "cpu_fixture.h"

namespace {

#ifdef KESTROVA_THREADED_DISPATCH
const void *recorded_frame;
int recordings;

// Stands for the next instruction's handler: notes its own stack depth and
// gives the word back, as the loop's poll entries do.
[[gnu::noinline]] void record_depth(uint32_t, uint8_t *pc, const void *) {
    recorded_frame = __builtin_frame_address(0);
    recordings++;
    cpu_regs.pc_host = pc - 2;
}

// A handler that only jumps to the recording one.
void jump_to_record(uint32_t opcode) {
    record_depth(opcode, cpu_regs.pc_host, nullptr);
}

constexpr std::array<chain_handler, 65536> all_record() {
    std::array<chain_handler, 65536> t{};
    for (auto &h : t)
        h = record_depth;
    return t;
}
const std::array<chain_handler, 65536> recording_table = all_record();

[[gnu::noipa]] void call_handler(cpu_handler h, uint32_t opcode) {
    h(opcode);
    asm volatile("" ::: "memory"); // keeps the call a call
}

// As the run does: with the table it dispatches through.
[[gnu::noipa]] void call_chained(chain_handler h, uint32_t opcode) {
    h(opcode, cpu_regs.pc_host, dispatch_table.load());
    asm volatile("" ::: "memory");
}
#endif

using DispatchTest = CpuTest;

// Both ways into a handler: called with the fetch pointer in cpu_regs, and
// chained to with it in a register.
TEST_F(DispatchTest, EveryHandlerJumpsToTheNextAtItsOwnDepth) {
#ifndef KESTROVA_THREADED_DISPATCH
    GTEST_SKIP() << "handlers return to the loop in this build";
#else
    int checked = 0;
    auto check = [&](cpu_handler h, chain_handler c, uint32_t opcode) {
        for (int way = 0; way < 2; way++) {
            cpu_regs = {};
            cpu_regs.s = 1;
            cpu_regs.intmask = 7;
            cpu_regs.r[15] = cpu_regs.isp = 0x8000;
            cpu_regs.usp = 0x7000;
            spcflags.store(0);
            load_program(0x1000, {uint16_t(opcode), 0x0002, 0x0004, 0x0006, 0x4E71, 0x4E71});
            a(0) = a(1) = 0x2000;
            d(0) = d(1) = 3; // no divide by zero, small shift counts
            fetch_word();
            dispatch_table.store(recording_table.data());
            // The depth of a handler called here.
            if (way == 0)
                call_handler(jump_to_record, 0);
            else
                call_chained(record_depth, 0);
            const void *depth = recorded_frame;
            cpu_regs.pc_host += 2;
            recordings = 0;
            if (way == 0)
                call_handler(h, opcode);
            else
                call_chained(c, raw_of_opcode(opcode));
            // Handlers that set a special condition dispatch through the poll
            // entries instead; they are not seen here.
            if (recordings == 0) continue;
            EXPECT_EQ(recordings, 1) << std::hex << opcode << " way " << way;
            EXPECT_EQ(recorded_frame, depth) << std::hex << opcode << " way " << way;
            checked++;
        }
    };
    for (const handler_entry *e = handler_list; e->handler; e++)
        check(e->handler, e->chain, e->opcode);
    for (const handler_entry *e = fixed_handler_list; e->handler; e++)
        check(e->handler, e->chain, e->opcode);
    check(illegal_opcode_handler, illegal_opcode_chain, 0xA123);
    check(illegal_opcode_handler, illegal_opcode_chain, 0x4AFC);
    dispatch_table.store(poll_handlers.data());
    EXPECT_GT(checked, 5800);
#endif
}

// What one instruction leaves behind: registers, flags, PC and the memory
// its operands can reach from the registers and extension words set up
// below (small index values; zero displacements and absolute addresses
// but for the last extension word).
struct machine_state {
    uint32_t r[16];
    uint8_t flags[5];
    uint32_t pc;
    uint8_t low_memory[0x6000];
};

machine_state state_now() {
    machine_state s;
    std::memcpy(s.r, cpu_regs.r, sizeof s.r);
    s.flags[0] = flag_x, s.flags[1] = flag_n, s.flags[2] = flag_z, s.flags[3] = flag_v;
    s.flags[4] = flag_c;
    s.pc = current_pc();
    std::memcpy(s.low_memory, mac_ram, sizeof s.low_memory);
    return s;
}

// Every opcode does the same chained to as called: the run's handler (some
// specialised on their register numbers, some leaving pc_host behind) and
// the opcode's own handler leave the same registers, flags, PC and memory.
TEST_F(DispatchTest, ChainedHandlersDoWhatTheOpcodesOwnHandlersDo) {
    int compared = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        if (opcode_handlers[op] == illegal_opcode_handler || op == fetch_guard_opcode) continue;
        machine_state after[2];
        for (int run = 0; run < 2; run++) {
            std::memset(mac_ram, 0, sizeof after[0].low_memory);
            cpu_regs = {};
            cpu_regs.s = 1;
            cpu_regs.intmask = 7;
            cpu_regs.isp = 0x3F00;
            cpu_regs.usp = 0x3E00;
            spcflags.store(0);
            for (int n = 0; n < 8; n++) {
                d(n) = 0x80010000u * uint32_t(n + 1) + 0x40 * uint32_t(n) + 3;
                a(n) = 0x2000 + 0x100 * uint32_t(n);
                write_long(a(n), 0x1234ABCDu + uint32_t(n));
                write_long(a(n) - 4, 0x8765FEDCu - uint32_t(n));
            }
            a(7) = 0x3F00;
            d(1) = 5; // a shift count; an index register
            flag_x = flag_z = 1;
            flag_n = flag_v = flag_c = 0;
            load_program(0x1000, {uint16_t(op), 0x0000, 0x0000, 0x0000, 0x0020, 0x4E71});
            fetch_word();
            if (run == 0)
                opcode_handlers[op](op);
            else
                fast_handlers[raw_of_opcode(op)](raw_of_opcode(op), cpu_regs.pc_host,
                                                 poll_handlers.data());
            after[run] = state_now();
        }
        EXPECT_EQ(std::memcmp(after[0].r, after[1].r, sizeof after[0].r), 0) << std::hex << op;
        EXPECT_EQ(std::memcmp(after[0].flags, after[1].flags, 5), 0) << std::hex << op;
        EXPECT_EQ(after[0].pc, after[1].pc) << std::hex << op;
        EXPECT_EQ(std::memcmp(after[0].low_memory, after[1].low_memory, sizeof after[0].low_memory),
                  0)
            << std::hex << op;
        compared++;
    }
    spcflags.store(0);
    EXPECT_EQ(compared, 46334);
}

#ifdef KESTROVA_THREADED_DISPATCH
// A bank of RAM that raises an interrupt request on every access, as a
// device register may.
uint32_t signalling_read_word(uint32_t addr) {
    spcflags_set(SPC_IRQ_CHECK);
    return low_ram_row::read_word(addr);
}
uint32_t signalling_read_long(uint32_t addr) {
    spcflags_set(SPC_IRQ_CHECK);
    return low_ram_row::read_long(addr);
}
uint32_t signalling_read_byte(uint32_t addr) {
    spcflags_set(SPC_IRQ_CHECK);
    return low_ram_row::read_byte(addr);
}
void signalling_write_word(uint32_t addr, uint32_t v) {
    spcflags_set(SPC_IRQ_CHECK);
    low_ram_row::write_word(addr, v);
}
void signalling_write_long(uint32_t addr, uint32_t v) {
    spcflags_set(SPC_IRQ_CHECK);
    low_ram_row::write_long(addr, v);
}
void signalling_write_byte(uint32_t addr, uint32_t v) {
    spcflags_set(SPC_IRQ_CHECK);
    low_ram_row::write_byte(addr, v);
}

int noted;
void note_next(uint32_t, uint8_t *, const void *) {
    noted++;
}
std::array<chain_handler, 65536> noting_table;
#endif

// An instruction whose operand (or stack, or MOVEM transfer) lies in low RAM
// goes on through the table it was reached by; one that reaches a device,
// which may set a special condition, goes on through dispatch_table, which
// then stops the run before the next instruction.
TEST_F(DispatchTest, AMemoryOperandOnADeviceEndsTheChain) {
#ifndef KESTROVA_THREADED_DISPATCH
    GTEST_SKIP() << "handlers return to the loop in this build";
#else
    struct instruction {
        const char *text;
        std::vector<uint16_t> words;
    };
    const instruction cases[] = {
        {"MOVE.W (A0),D1", {0x3210}},
        {"MOVE.W D1,(A0)", {0x3081}},
        {"MOVE.B D0,-(A0)", {0x1100}},
        {"MOVE.W 2(A0),D1", {0x3228, 0x0002}},
        {"MOVE.W (A0)+,(A1)", {0x3298}},
        {"MOVE.L 2(A0),-(A1)", {0x2328, 0x0002}},
        {"MOVE.B (A0)+,(A0)+", {0x10D8}},
        {"MOVEA.L (A0)+,A1", {0x2258}},
        {"ADD.W D1,(A0)", {0xD350}},
        {"SUB.L (A0),D2", {0x9490}},
        {"CMPI.W #1,(A0)", {0x0C50, 0x0001}},
        {"AND.B #1,2(A0)", {0x0228, 0x0001, 0x0002}},
        {"TST.L (A0)", {0x4A90}},
        {"CLR.B (A0)", {0x4210}},
        {"NOT.W (A0)", {0x4650}},
        {"MULU.W (A0),D1", {0xC2D0}},
        {"SEQ (A0)", {0x57D0}},
        {"LINK A6,#-8", {0x4E56, 0xFFF8}},
        {"UNLK A6", {0x4E5E}},
        {"PEA (A0)", {0x4850}},
        {"MOVEM.L D0-D1,-(A7)", {0x48E7, 0xC000}},
        {"MOVEM.L (A7)+,D0-D1", {0x4CDF, 0x0003}},
    };
    const uint32_t device = 0x200000;
    mem_bank row = low_ram_row::row();
    row.read_byte = signalling_read_byte;
    row.read_word = signalling_read_word;
    row.read_long = signalling_read_long;
    row.write_byte = signalling_write_byte;
    row.write_word = signalling_write_word;
    row.write_long = signalling_write_long;
    map_banks(row, device >> 16, 1);
    noting_table.fill(note_next);
    for (const auto &c : cases) {
        for (const uint32_t where : {0x1800u, device + 0x10}) {
            spcflags.store(0);
            for (int n = 0; n < 8; n++)
                a(n) = where;
            d(1) = 3;
            std::vector<uint16_t> program = c.words;
            program.push_back(0x4E71);
            load_program(0x1000, {});
            for (size_t i = 0; i < program.size(); i++)
                write_word(0x1000 + 2 * uint32_t(i), program[i]);
            set_pc(0x1000);
            const uint32_t op = fetch_word();
            noted = 0;
            dispatch_table.store(noting_table.data());
            fast_handlers[raw_of_opcode(op)](raw_of_opcode(op), cpu_regs.pc_host,
                                             noting_table.data());
            dispatch_table.store(poll_handlers.data());
            const bool on_device = where == device + 0x10;
            EXPECT_EQ(noted, on_device ? 0 : 1) << c.text << (on_device ? " on the device" : "");
            if (on_device) {
                EXPECT_EQ(spcflags_read(), SPC_IRQ_CHECK) << c.text;
                EXPECT_EQ(current_pc(), 0x1000 + 2 * uint32_t(c.words.size())) << c.text;
            }
        }
    }
    spcflags.store(0);
#endif
}

// Outside a run the dispatch goes to the poll entries: one instruction, and
// the fetch pointer is at the next one.
TEST_F(DispatchTest, OneInstructionOutsideARun) {
    load_program(0x1000, {0x7005, 0x7206, 0x7407}); // MOVEQ #5,D0; MOVEQ #6,D1; MOVEQ #7,D2
    step();
    EXPECT_EQ(d(0), 5u);
    EXPECT_EQ(d(1), 0u);
    EXPECT_EQ(current_pc(), 0x1002u);
    step();
    EXPECT_EQ(d(1), 6u);
    EXPECT_EQ(d(2), 0u);
}

} // namespace
