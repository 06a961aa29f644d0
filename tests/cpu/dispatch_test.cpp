// The handler chain: every handler ends by jumping to the next one, at the
// depth it was called at, so that a run of any length keeps a flat stack;
// and one instruction run outside the interpreter loop stays one instruction.
#include <array>
#include <cstring>

#include "cpu_fixture.h"

namespace {

#ifdef KESTROVA_THREADED_DISPATCH
const void *recorded_frame;
int recordings;

// Stands for the next instruction's handler: notes its own stack depth and
// gives the word back, as the loop's poll entries do.
[[gnu::noinline]] void record_depth(uint32_t) {
    recorded_frame = __builtin_frame_address(0);
    recordings++;
    cpu_regs.pc_host -= 2;
}

constexpr std::array<cpu_handler, 65536> all_record() {
    std::array<cpu_handler, 65536> t{};
    for (auto &h : t)
        h = record_depth;
    return t;
}
const std::array<cpu_handler, 65536> recording_table = all_record();

[[gnu::noinline]] void call_handler(cpu_handler h, uint32_t opcode) {
    h(opcode);
    asm volatile("" ::: "memory"); // keeps the call a call
}
#endif

using DispatchTest = CpuTest;

TEST_F(DispatchTest, EveryHandlerJumpsToTheNextAtItsOwnDepth) {
#ifndef KESTROVA_THREADED_DISPATCH
    GTEST_SKIP() << "handlers return to the loop in this build";
#else
    int checked = 0;
    auto check = [&](cpu_handler h, uint32_t opcode) {
        cpu_regs = {};
        cpu_regs.s = 1;
        cpu_regs.intmask = 7;
        cpu_regs.r[15] = cpu_regs.isp = 0x8000;
        cpu_regs.usp = 0x7000;
        spcflags.store(0);
        load_program(0x1000, {uint16_t(opcode), 0x0002, 0x0004, 0x0006, 0x4E71, 0x4E71});
        a(0) = a(1) = 0x2000;
        d(0) = d(1) = 3; // no divide by zero, small shift counts
        dispatch_table.store(recording_table.data());
        call_handler(record_depth, 0); // the depth of a handler called here
        const void *depth = recorded_frame;
        cpu_regs.pc_host += 2;
        recordings = 0;
        call_handler(h, opcode);
        // Handlers that set a special condition dispatch through the poll
        // entries instead; they are not seen here.
        if (recordings == 0) return;
        EXPECT_EQ(recordings, 1) << std::hex << opcode;
        EXPECT_EQ(recorded_frame, depth) << std::hex << opcode;
        checked++;
    };
    for (const handler_entry *e = handler_list; e->handler; e++)
        check(e->handler, e->opcode);
    for (const handler_entry *e = fixed_handler_list; e->handler; e++)
        check(e->handler, e->opcode);
    check(illegal_opcode_handler, 0xA123);
    check(illegal_opcode_handler, 0x4AFC);
    dispatch_table.store(poll_handlers.data());
    EXPECT_GT(checked, 2900);
#endif
}

// What one instruction leaves behind: registers, flags, PC and the memory
// its operands can reach from the registers set up below.
struct machine_state {
    uint32_t r[16];
    uint8_t flags[5];
    uint32_t pc;
    uint8_t low_memory[0x4000];
};

machine_state state_now() {
    machine_state s;
    std::memcpy(s.r, cpu_regs.r, sizeof s.r);
    s.flags[0] = flag_x, s.flags[1] = flag_n, s.flags[2] = flag_z, s.flags[3] = flag_v;
    s.flags[4] = flag_c;
    s.pc = current_pc();
    std::memcpy(s.low_memory, test_ram, sizeof s.low_memory);
    return s;
}

// Every opcode that the run dispatches to a handler specialised on its
// register numbers does exactly what its own handler does.
TEST_F(DispatchTest, SpecialisedHandlersDoWhatTheirFormsDo) {
    int compared = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        if (fast_handlers[op] == opcode_handlers[op]) continue;
        machine_state after[2];
        for (int run = 0; run < 2; run++) {
            std::memset(test_ram, 0, 0x4000);
            for (int n = 0; n < 8; n++) {
                d(n) = 0x80017F03u * uint32_t(n + 1) ^ 0x00010000u * uint32_t(n);
                a(n) = 0x2000 + 0x100 * uint32_t(n);
                write_long(a(n), 0x1234ABCDu + uint32_t(n));
                write_long(a(n) - 4, 0x8765FEDCu - uint32_t(n));
            }
            d(1) = 5; // a shift count; an index register
            flag_x = flag_z = 1;
            flag_n = flag_v = flag_c = 0;
            load_program(0x1000, {uint16_t(op), 0xFFFE, 0x0010, 0x4E71});
            (run == 0 ? opcode_handlers : fast_handlers)[op](op);
            after[run] = state_now();
        }
        EXPECT_EQ(std::memcmp(after[0].r, after[1].r, sizeof after[0].r), 0) << std::hex << op;
        EXPECT_EQ(std::memcmp(after[0].flags, after[1].flags, 5), 0) << std::hex << op;
        EXPECT_EQ(after[0].pc, after[1].pc) << std::hex << op;
        EXPECT_EQ(std::memcmp(after[0].low_memory, after[1].low_memory, 0x4000), 0)
            << std::hex << op;
        compared++;
    }
    EXPECT_GT(compared, 3500);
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
