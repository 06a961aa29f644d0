// The one 68000 state: register file, condition flags, the program counter as
// a host fetch pointer, and the special-condition word polled by the loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "memory/memory.h"

struct cpu_register_file {
    uint32_t r[16]; // D0-D7, A0-A7; A7 is always the active stack pointer
    uint32_t usp;   // user SP while in supervisor mode
    uint32_t isp;   // supervisor SP while in user mode
    uint32_t msp;   // shown, never changed
    uint16_t sr;    // valid only right after pack_sr / as input of unpack_sr
    uint8_t t1, t0, s, m;
    int32_t intmask;
    uint32_t pc;           // Macintosh address at the last set_pc
    uint8_t *pc_host;      // next instruction word to fetch
    uint8_t *pc_host_base; // host address that corresponds to pc
    uint32_t vbr;
    double fp[8];
    uint32_t fpcr, fpsr, fpiar;
};

extern cpu_register_file cpu_regs;

// On x86 the flags are set and tested with the host's own through inline assembly; every
// other host compiles the portable code beside it, which the CMake switch
// KESTROVA_PORTABLE_FLAGS takes on x86 too (CI builds it once and runs the
// CPU's tests on it).
#if (defined(__x86_64__) || defined(__i386__)) && !defined(KESTROVA_PORTABLE_FLAGS)
#define KESTROVA_X86_ASSEMBLY 1
#endif

// Condition codes live apart from the register file and never go through
// sr. N and Z are kept as the result they come from, widened to 64 bits, so
// that one store of it sets both: a MOVE or logic instruction spends 2 host
// instructions on its flags (the store and the clearing of V and C) where a
// byte for each took 4 (a test, two setcc and a clearing store), and a
// condition still reads each with one compare. Z is "its low 32 bits are
// zero", N is "it is above 0x7FFFFFFF": a long result is stored
// zero-extended, a byte or word one sign-extended, and N and Z both set
// (after a load of the SR or the CCR, CHK or a divide that overflows) is
// 2^32. C, V and X are 0/1 bytes; V and C share a 32-bit word with two spare
// bytes, which the logic instructions clear with one store of a constant.
struct condition_code_state {
    uint64_t nz = 1; // N = 0, Z = 0
    uint8_t c = 0, v = 0;
    uint8_t spare[2] = {};
    uint8_t x = 0;
};
extern condition_code_state condition_codes;

inline bool nz_negative(uint64_t nz) {
    return nz > 0x7FFFFFFFu;
}
inline bool nz_zero(uint64_t nz) {
    return uint32_t(nz) == 0;
}
inline uint64_t nz_of_flags(bool n, bool z) {
    return z ? uint64_t(n) << 32 : n ? 0x80000000u : 1u;
}

// Everything outside the handlers' own flag code (the status register, the
// debugger, the tests) reads and writes each flag as a 0/1 value through
// these names. N and Z are worked out of the stored result and, when one is
// written, the other is kept.
struct flag_n_ref {
    operator uint8_t() const { return nz_negative(condition_codes.nz); }
    uint8_t operator=(uint8_t n) const {
        condition_codes.nz = nz_of_flags(n != 0, nz_zero(condition_codes.nz));
        return n != 0;
    }
};
struct flag_z_ref {
    operator uint8_t() const { return nz_zero(condition_codes.nz); }
    uint8_t operator=(uint8_t z) const {
        condition_codes.nz = nz_of_flags(nz_negative(condition_codes.nz), z != 0);
        return z != 0;
    }
};
inline constexpr uint8_t &flag_c = condition_codes.c;
inline constexpr uint8_t &flag_v = condition_codes.v;
inline constexpr flag_z_ref flag_z{};
inline constexpr flag_n_ref flag_n{};
inline constexpr uint8_t &flag_x = condition_codes.x;

inline uint32_t &dreg(int n) {
    return cpu_regs.r[n];
}
inline uint32_t &areg(int n) {
    return cpu_regs.r[8 + n];
}

// ---- special conditions ----

enum : uint32_t {
    SPC_STOPPED = 0x002,
    SPC_IRQ_CHECK = 0x008,
    SPC_DEBUG_BREAK = 0x010, // the debugger: a stop requested, a step, a run to an address
    SPC_PAUSE = 0x020,       // a pause begun or ended
    SPC_TRACE_ARMED = 0x040,
    SPC_TRACE_DUE = 0x080,
    SPC_IRQ_EVAL = 0x100,
    SPC_PACING = 0x200, // the speed changed: the run picks its loop again
    SPC_QUIT = 0x400,   // the quit: every run ends
    SPC_HOSTRET = 0x800,
};
// The requests that end the inner run at the next instruction boundary; the
// run loop around it then sees which (debugger_active, the pause, the
// pacing, cpu_quit). All survive a RESET: they come from outside the 68000.
constexpr uint32_t SPC_LEAVE_RUN = SPC_DEBUG_BREAK | SPC_PAUSE | SPC_PACING | SPC_QUIT;

extern std::atomic<uint32_t> spcflags;
// Bumped by every bit set from another thread, so that the STOP wait can sleep
// on it without missing a wake-up.
extern std::atomic<uint32_t> spcflags_wakeups;

// ---- dispatch ----

using cpu_handler = void (*)(uint32_t opcode);

// The handlers the run chains through take the opcode word as memory holds
// it (raw: the run's tables are indexed by it, so the dispatch never swaps
// its bytes; a handler that looks at its register fields swaps them) and
// the fetch pointer, past the opcode word, in registers. Those whose
// instruction uses the PC store the pointer in cpu_regs.pc_host first, the
// others leave pc_host behind until one does (nothing else looks at it
// while they run). The third is the table the previous handler dispatched
// through (a const chain_handler *; a function type cannot name itself):
// see dispatch_table.
using chain_handler = void (*)(uint32_t raw, uint8_t *pc, const void *table);

// Each handler ends by fetching the next opcode and jumping to its handler
// through dispatch_table: the run's handler table while the run goes on,
// poll_handlers whenever a special condition may be set, and always outside
// a run. Every poll_handlers entry gives the word back and returns to the
// interpreter loop, which looks at spcflags after every instruction that
// ends that way. Setting a bit points the dispatch at poll_handlers, so the
// instruction after the one that set it is not begun.
// Instructions that only work on registers can set no bit, and dispatch
// through the table they were reached by, passed along in a register,
// without reading dispatch_table again; so do branches not taken, and the
// memory forms that find their operand in low RAM, where no device is
// reached (checks_low_ram_first in handlers.h). Every other instruction
// reads it again: any other memory access, every taken transfer, every
// exception. A bit set from another thread thus shows at the next taken
// transfer at the latest, which every loop has.
extern std::atomic<const chain_handler *> dispatch_table;
extern const std::array<chain_handler, 65536> poll_handlers;

// From the CPU thread: nobody sleeps on these changes.
inline void spcflags_set(uint32_t bits) {
    spcflags.fetch_or(bits, std::memory_order_relaxed);
    dispatch_table.store(poll_handlers.data(), std::memory_order_relaxed);
}
inline void spcflags_clear(uint32_t bits) {
    spcflags.fetch_and(~bits, std::memory_order_relaxed);
}
inline uint32_t spcflags_read() {
    return spcflags.load(std::memory_order_relaxed);
}
// From any other thread: also wakes a CPU that waits in STOP.
void spcflags_signal(uint32_t bits);

// ---- status register and program counter ----

void pack_sr();
void unpack_sr();

// The 68000 address of host pointer p into the memory the PC is in.
inline uint32_t pc_at(const uint8_t *p) {
    return cpu_regs.pc + uint32_t(p - cpu_regs.pc_host_base);
}
inline uint32_t current_pc() {
    return pc_at(cpu_regs.pc_host);
}

[[gnu::always_inline]] inline void set_pc(uint32_t addr) {
    cpu_regs.pc = addr;
    cpu_regs.pc_host = cpu_regs.pc_host_base = xlate(addr);
}

// True when addr lies in a bank of buffer memory, which xlate reaches
// without a call; set_pc_in_buffer then sets the PC there.
inline bool in_buffer_bank(uint32_t addr) {
    return bank_read_base[addr >> 16] != 0;
}
[[gnu::always_inline]] inline void set_pc_in_buffer(uint32_t addr) {
    cpu_regs.pc = addr;
    cpu_regs.pc_host = cpu_regs.pc_host_base =
        reinterpret_cast<uint8_t *>(bank_read_base[addr >> 16] + addr);
}

// Instruction stream, read straight from host memory, big-endian.
// A word is one 16-bit load and a rotate of its low half, which leaves it
// zero-extended, ready to index the handler table.
// Instruction words are read as 16-bit values, not as bytes: a byte read
// might be the fetch pointer itself, and the compiler would then keep every
// store to it. Any alignment: a PC can be odd (see guest_word).

// The instruction word and long at p.
inline uint32_t instruction_word_at(const uint8_t *p) {
    return __builtin_bswap16(reinterpret_cast<const guest_word *>(p)->value);
}
inline uint32_t instruction_long_at(const uint8_t *p) {
    return __builtin_bswap32(reinterpret_cast<const guest_long *>(p)->value);
}

inline uint32_t fetch_word() {
    const uint32_t w = instruction_word_at(cpu_regs.pc_host);
    cpu_regs.pc_host += 2;
    return w;
}

// The opcode word at p as memory holds it, as wide as a table index.
inline uintptr_t raw_opcode_at(const uint8_t *p) {
    return reinterpret_cast<const guest_word *>(p)->value;
}
// The opcode of a raw word, and the raw word of an opcode (on this
// little-endian host, the same swap of its two bytes).
inline uint32_t opcode_of_raw(uint32_t raw) {
    return __builtin_bswap16(uint16_t(raw));
}
inline uint32_t raw_of_opcode(uint32_t opcode) {
    return __builtin_bswap16(uint16_t(opcode));
}

inline uint32_t fetch_long() {
    const uint32_t l = instruction_long_at(cpu_regs.pc_host);
    cpu_regs.pc_host += 4;
    return l;
}
