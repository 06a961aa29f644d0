// Fuzz target for the CPU and the address space: an input is a 68000 state
// (registers, SR, PC) and a list of words poked into the machine's memory;
// the real interpreter loop then runs a bounded number of instructions in the
// full Macintosh map (RAM, ROM, scratch bank, VIA, unmapped rows, mirrors,
// the buffers' spare bytes), with the 60 Hz interrupt raised now and then.
// A sanitizer report, an abort or a hang is a fault.
//
// Input: D0-D7, A0-A6, USP, SSP (big-endian longs), SR (word), PC (long),
// then records of a 24-bit address and a word, as many as fit.
#include <cstdint>
#include <cstring>

#include "cpu/newcpu.h"
#include "macservices/interrupts.h"
#include "macservices/machine.h"
#include "macservices/macservices.h"
#include "macservices/via.h"
#include "memory/memory.h"

namespace {

constexpr size_t header_size = 17 * 4 + 2 + 4;
constexpr size_t record_size = 5;
constexpr int instruction_budget = 2000;
constexpr int tick_interval = 97;

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int instructions_left;

// Host calls that call back into 68000 code, as the services do: a routine
// at D0, a trap through the dispatcher with the word in D1. A routine that
// calls again nests up to the bound; the end of the budget abandons them.
void fuzz_hostcall(uint16_t selector) {
    if (selector & 1) call_68k(dreg(0));
    if (selector & 2) call_68k_trap(uint16_t(dreg(1)));
}

// Before every instruction, in every run, nested ones too: the debugger's
// hook, with the break bit set again so that each inner run is one
// instruction. At the end of the budget the runs quit, as at a shutdown.
void next_instruction() {
    if (--instructions_left <= 0) cpu_quit = true;
    if (instructions_left % tick_interval == 0) via_raise_60hz();
    spcflags_set(SPC_DEBUG_BREAK | SPC_IRQ_CHECK);
}

// The interrupt level is asked after every instruction here (the check bit
// above) and in a STOP: a STOP that nothing would wake ends the input.
int fuzz_interrupt_level() {
    if (spcflags_read() & SPC_STOPPED) cpu_quit = true;
    return machine_interrupt_level();
}

void set_up_once() {
    static bool done = false;
    if (done) return;
    done = true;
    init_memory(nullptr, false);
    init_via();
    build_cpu_tables();
    install_machine_hooks();
    cpu_hooks.hostcall = fuzz_hostcall;
    cpu_hooks.debugger = next_instruction;
    cpu_hooks.interrupt_level = fuzz_interrupt_level;
}

// Into the buffer behind addr where there is one (ROM included), else
// through the row, as a device register write.
void poke_byte(uint32_t addr, uint8_t value) {
    if (check(addr, 0))
        *xlate(addr) = value;
    else
        write_byte(addr, value);
}

void load_state(const uint8_t *h) {
    auto &c = cpu_regs;
    c = {};
    for (int i = 0; i < 15; i++)
        c.r[i] = be32(h + 4 * i);
    const uint32_t usp = be32(h + 60), ssp = be32(h + 64);
    const uint16_t sr = uint16_t(h[68] << 8 | h[69]);
    c.s = (sr >> 13) & 1;
    c.r[15] = c.s ? ssp : usp;
    if (c.s)
        c.usp = usp;
    else
        c.isp = ssp;
    c.sr = sr;
    unpack_sr();
    spcflags.store(0);
    set_pc(be32(h + 70));
}

// The machine's own run loop, outermost run first, until a hostret ends it
// or the budget does.
void run_bounded() {
    instructions_left = instruction_budget;
    cpu_quit = false;
    debugger_active = true;
    spcflags_set(SPC_DEBUG_BREAK | SPC_IRQ_CHECK);
    cpu_run(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < header_size) return 0;
    set_up_once();
    std::memset(mac_ram, 0, ram_size);
    std::memset(mac_rom, 0, rom_size);
    std::memset(scratch_mem, 0, scratch_size);
    write_word(hostret_address, hostret_opcode);
    for (size_t at = header_size; size - at >= record_size; at += record_size) {
        const uint8_t *r = data + at;
        const uint32_t addr = uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | r[2];
        poke_byte(addr, r[3]);
        poke_byte((addr + 1) & 0xFFFFFF, r[4]);
    }
    load_state(data);
    run_bounded();
    return 0;
}
