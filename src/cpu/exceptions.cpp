// Exception entry with the six-byte frame, interrupt entry, and the path of
// every opcode without a handler: hostret, hostcall, A-line, F-line, illegal.
#include <cstdlib>

#include "cpu/newcpu.h"
#include "platform/diagnostics.h"

void enter_exception(int vector) {
    auto &c = cpu_regs;
    pack_sr();
    if (!c.s) {
        c.usp = c.r[15];
        c.r[15] = c.isp;
        c.s = 1;
    }
    const uint32_t pc = current_pc();
    c.r[15] -= 4;
    write_long(c.r[15], pc);
    c.r[15] -= 2;
    write_word(c.r[15], c.sr);
    set_pc(read_long(c.vbr + 4 * uint32_t(vector)));
    c.m = 0;
    c.t0 = 0;
    c.t1 = 0;
    spcflags_clear(SPC_TRACE_ARMED | SPC_TRACE_DUE);
}

void enter_trap_exception(int vector) {
    const bool traced = spcflags_read() & SPC_TRACE_DUE;
    enter_exception(vector);
    if (traced) spcflags_set(SPC_TRACE_DUE);
}

void enter_interrupt(int nr) {
    // Checked in every build: a level from a device out of range would index
    // past the vector table's interrupt entries.
    if (nr < 0 || nr > 7) {
        diag_printf(diag_err, "Assertion failed: nr < 8 && nr >= 0 (interrupt level %d)\n", nr);
        diag_finish();
        std::abort();
    }
    enter_exception(24 + nr);
    cpu_regs.intmask = nr; // after the frame, which keeps the old mask
    spcflags_set(SPC_IRQ_CHECK);
}

void privilege_violation() {
    cpu_regs.pc_host -= 2;
    enter_exception(8);
}

namespace {

// Every opcode without a handler of its own, executed.
void execute_unassigned(uint32_t opcode) {
    if (opcode == hostret_opcode) {
        spcflags_set(SPC_HOSTRET);
        return;
    }
    if (opcode == hostcall_opcode) {
        const uint16_t selector = uint16_t(fetch_word());
        cpu_hooks.hostcall(selector);
        return;
    }
    cpu_regs.pc_host -= 2;
    if ((opcode & 0xF000) == 0xF000) {
        enter_exception(11);
    } else if ((opcode & 0xF000) == 0xA000) {
        enter_exception(10);
    } else {
        diag_guest_printf(diag_err, "Illegal instruction: %04x at %08lx\n", unsigned(opcode),
                          static_cast<unsigned long>(current_pc()));
        enter_exception(4);
    }
}

} // namespace

void fetch_guard_handler(uint32_t opcode) {
    if (!in_buffer_guard(cpu_regs.pc_host - 2)) {
        execute_unassigned(opcode); // the word in ordinary memory
        return dispatch_next();
    }
    // Sequential fetch ran off the end of its buffer: continue at the same
    // 68000 address through the bank that really holds it. The guard is no
    // instruction of the 68000's: the one at that address runs at once, as
    // the loop would run it, so that no trace, step or poll falls between.
    cpu_regs.pc_host -= 2;
    set_pc(current_pc());
    const uint32_t next = fetch_word();
    opcode_handlers[next](next);
}

void illegal_opcode_handler(uint32_t opcode) {
    execute_unassigned(opcode);
    dispatch_next();
}

void illegal_opcode_chain(uint32_t raw, uint8_t *pc, const void *) {
    cpu_regs.pc_host = pc;
    illegal_opcode_handler(opcode_of_raw(raw));
}

void fetch_guard_chain(uint32_t raw, uint8_t *pc, const void *) {
    cpu_regs.pc_host = pc;
    fetch_guard_handler(opcode_of_raw(raw));
}
