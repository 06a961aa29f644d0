// The host-call dispatcher and the two ways native code calls into 68000
// code. A native call pushes the return address 0x600000, where the scratch
// area holds hostret, and runs the interpreter nested until that word
// executes; nesting needs nothing but the native stack.
#include <cstdio>
#include <cstdlib>

#include "cpu/newcpu.h"
#include "macservices/macservices.h"
#include "memory/memory.h"

void hostcall_dispatch(uint16_t selector) {
    switch (selector) {
    case HC_TICK: tick_work(); break;
    case HC_ADB_OP: adb_op(); break;
    case HC_READ_PARAM: read_param(); break;
    case HC_WRITE_PARAM: write_param(); break;
    case HC_READ_XPRAM: read_xpram(); break;
    case HC_WRITE_XPRAM: write_xpram(); break;
    case HC_READ_CLOCK: read_clock(); break;
    case HC_WRITE_CLOCK: write_clock(); break;
    case HC_RESOURCE_HOOK: resource_hook(); break;
    case HC_INSTALL_DRIVERS: install_drivers(); break;
    case HC_SONY_OPEN: dreg(0) = uint32_t(sony_open()); break;
    case HC_SONY_PRIME: dreg(0) = uint32_t(sony_prime()); break;
    case HC_SONY_CONTROL: dreg(0) = uint32_t(sony_control()); break;
    case HC_SONY_STATUS: dreg(0) = uint32_t(sony_status()); break;
    case HC_FILE_OPEN: dreg(0) = uint32_t(file_open()); break;
    case HC_FILE_PRIME: dreg(0) = uint32_t(file_prime()); break;
    case HC_FILE_CONTROL: dreg(0) = uint32_t(file_control()); break;
    case HC_FILE_STATUS: dreg(0) = uint32_t(file_status()); break;
    case HC_BREAKPOINT: std::fputs("Breakpoint reached\n", stdout); break;
    default:
        // No orderly shutdown: parameter RAM is not saved, disks not closed.
        std::fputs("Internal error. Giving up.\n", stderr);
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

namespace {

// Enters the routine at entry and runs until it returns to hostret, then
// puts the PC back behind the host call that asked for it.
uint32_t run_nested(uint32_t entry, uint32_t return_pc) {
    set_pc(entry);
    cpu_run(false);
    set_pc(return_pc);
    return dreg(0);
}

// Rewritten on every call, so that 68000 code that overwrote the scratch
// word cannot break the next one; the SR is packed for the frames.
void prepare_return() {
    write_word(hostret_address, hostret_opcode);
    pack_sr();
}

} // namespace

uint32_t call_68k(uint32_t addr) {
    const uint32_t return_pc = current_pc();
    prepare_return();
    areg(7) -= 4;
    write_long(areg(7), hostret_address);
    return run_nested(addr, return_pc);
}

// The frame is what the ROM's A-line dispatcher holds at its entry point: an
// exception frame (SR below the return address), one word that the
// dispatcher never reads, and D1, D2, A2 as its MOVEM.L D1-D2/A2,-(SP) saved
// them. D2 carries the trap word.
uint32_t call_68k_trap(uint16_t trap_word) {
    const uint32_t return_pc = current_pc();
    prepare_return();
    const uint32_t sp = areg(7);
    write_long(sp - 4, hostret_address);
    write_word(sp - 6, cpu_regs.sr);
    write_long(sp - 12, areg(2));
    write_long(sp - 16, dreg(2));
    write_long(sp - 20, dreg(1));
    areg(7) = sp - 20;
    dreg(2) = trap_word;
    return run_nested(trap_dispatch_entry, return_pc);
}

void install_machine_hooks() {
    cpu_hooks.hostcall = hostcall_dispatch;
    cpu_hooks.interrupt_level = via_interrupt_level;
    cpu_hooks.reset = reset_hook;
}

// ---- services whose subsystems have not landed: each moves to its own file

void tick_work() {}
void adb_op() {}
void read_param() {}
void write_param() {}
void read_xpram() {}
void write_xpram() {}
void read_clock() {}
void write_clock() {}
void resource_hook() {}
void install_drivers() {}
int32_t sony_open() {
    return 0;
}
int32_t sony_prime() {
    return 0;
}
int32_t sony_control() {
    return 0;
}
int32_t sony_status() {
    return 0;
}
int32_t file_open() {
    return 0;
}
int32_t file_prime() {
    return 0;
}
int32_t file_control() {
    return 0;
}
int32_t file_status() {
    return 0;
}
