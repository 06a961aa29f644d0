// The two ways native code calls into 68000 code. A native call pushes the
// machine's return address, where a hostret word waits, and runs the
// interpreter nested until that word executes; nesting needs nothing but the
// native stack. The addresses are the machine's (cpu_hooks).
#include "cpu/newcpu.h"
#include "platform/diagnostics.h"

namespace {

int call_depth; // the CPU thread's alone

// A guest routine that runs a host call that calls it again would otherwise
// recurse until the native stack overflows.
bool may_nest() {
    if (call_depth < call_68k_depth_limit) return true;
    diag_guest_print(diag_err,
                     "Calls into 68000 code nested too deeply; the host call gives up.\n");
    return false;
}

struct nesting {
    nesting() { call_depth++; }
    ~nesting() { call_depth--; }
    nesting(const nesting &) = delete;
    nesting &operator=(const nesting &) = delete;
};

// Enters the routine at entry and runs until it returns to hostret, then
// puts the PC back behind the host call that asked for it. A routine that
// the shutdown abandoned leaves its host call at once, by unwinding.
uint32_t run_nested(uint32_t entry, uint32_t return_pc) {
    const nesting level;
    set_pc(entry);
    if (!cpu_run(false)) throw cpu_shutdown_unwind{};
    set_pc(return_pc);
    return dreg(0);
}

// Rewritten on every call, so that 68000 code that overwrote the return
// word cannot break the next one; the SR is packed for the frames.
void prepare_return() {
    write_word(cpu_hooks.native_return, hostret_opcode);
    pack_sr();
}

} // namespace

uint32_t call_68k(uint32_t addr) {
    if (!may_nest()) return dreg(0);
    const uint32_t return_pc = current_pc();
    prepare_return();
    areg(7) -= 4;
    write_long(areg(7), cpu_hooks.native_return);
    return run_nested(addr, return_pc);
}

// The frame is what the ROM's A-line dispatcher holds at its entry point: an
// exception frame (SR below the return address), one word that the
// dispatcher never reads, and D1, D2, A2 as its MOVEM.L D1-D2/A2,-(SP) saved
// them. D2 carries the trap word.
uint32_t call_68k_trap(uint16_t trap_word) {
    if (!may_nest()) return dreg(0);
    const uint32_t return_pc = current_pc();
    prepare_return();
    const uint32_t sp = areg(7);
    write_long(sp - 4, cpu_hooks.native_return);
    write_word(sp - 6, cpu_regs.sr);
    write_long(sp - 12, areg(2));
    write_long(sp - 16, dreg(2));
    write_long(sp - 20, dreg(1));
    areg(7) = sp - 20;
    dreg(2) = trap_word;
    return run_nested(cpu_hooks.trap_entry, return_pc);
}
