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
#include "macservices/macservices.h"
#include "memory/memory.h"

namespace {

constexpr size_t header_size = 17 * 4 + 2 + 4;
constexpr size_t record_size = 5;
constexpr int instruction_budget = 2000;
constexpr int tick_interval = 97;

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A host call that calls back into 68000 code, as the services do. The run
// is set up to quit, so the call is abandoned and unwinds.
void fuzz_hostcall(uint16_t selector) {
    if (selector & 1) call_68k(dreg(0));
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

// One instruction per inner run: the break bit ends it at the boundary after
// the special-condition pass, and the quit flag makes STOP return at once.
void run_bounded() {
    cpu_quit = true;
    for (int i = 0; i < instruction_budget; i++) {
        if (i % tick_interval == 0) via_raise_60hz();
        spcflags_set(SPC_DEBUG_BREAK);
        try {
            cpu_run_inner();
        } catch (const cpu_shutdown_unwind &) {
            set_pc(current_pc()); // the host call gave up; go on behind it
        }
        if (spcflags_read() & SPC_STOPPED) return;
        spcflags_clear(SPC_HOSTRET);
    }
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
