// The handler chain: every handler ends by jumping to the next one, at the
// depth it was called at, so that a run of any length keeps a flat stack;
// and one instruction run outside the interpreter loop stays one instruction.
#include <array>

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
    check(illegal_opcode_handler, 0xA123);
    check(illegal_opcode_handler, 0x4AFC);
    dispatch_table.store(poll_handlers.data());
    EXPECT_GT(checked, 1500);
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
