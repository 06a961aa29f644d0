// The specialised handler: one function template, instantiated once per
// representative opcode, that hands its form to the family implementing the
// mnemonic, and then dispatches the next instruction. Included only by the
// handler translation units.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "cpu/insn_form.h"
#include "cpu/ops_arith.h"
#include "cpu/ops_bcd.h"
#include "cpu/ops_bit.h"
#include "cpu/ops_control.h"
#include "cpu/ops_logic.h"
#include "cpu/ops_move.h"
#include "cpu/ops_muldiv.h"
#include "cpu/ops_shift.h"
#include "cpu/ops_system.h"

template <insn_form F> inline void execute(uint32_t opcode) {
    // clang-format off
    constexpr int m = F.mnemonic;
    // Data movement
    if constexpr (m == i_MOVE) op_move<F>(opcode);
    else if constexpr (m == i_MOVEA) op_movea<F>(opcode);
    else if constexpr (m == i_MVMLE) op_movem_to_memory<F>(opcode);
    else if constexpr (m == i_MVMEL) op_movem_to_registers<F>(opcode);
    else if constexpr (m == i_MVPMR) op_movep_to_register<F>(opcode);
    else if constexpr (m == i_MVPRM) op_movep_to_memory<F>(opcode);
    else if constexpr (m == i_LEA) op_lea<F>(opcode);
    else if constexpr (m == i_PEA) op_pea<F>(opcode);
    else if constexpr (m == i_EXG) op_exg<F>(opcode);
    else if constexpr (m == i_SWAP) op_swap<F>(opcode);
    else if constexpr (m == i_EXT) op_ext<F>(opcode);
    else if constexpr (m == i_CLR) op_clr<F>(opcode);
    // Integer arithmetic
    else if constexpr (m == i_ADD) op_add<F>(opcode);
    else if constexpr (m == i_ADDA) op_adda<F>(opcode);
    else if constexpr (m == i_ADDX) op_addx<F>(opcode);
    else if constexpr (m == i_SUB) op_sub<F>(opcode);
    else if constexpr (m == i_SUBA) op_suba<F>(opcode);
    else if constexpr (m == i_SUBX) op_subx<F>(opcode);
    else if constexpr (m == i_CMP) op_cmp<F>(opcode);
    else if constexpr (m == i_CMPA) op_cmpa<F>(opcode);
    else if constexpr (m == i_CMPM) op_cmpm<F>(opcode);
    else if constexpr (m == i_NEG) op_neg<F>(opcode);
    else if constexpr (m == i_NEGX) op_negx<F>(opcode);
    // Logic
    else if constexpr (m == i_AND) op_and<F>(opcode);
    else if constexpr (m == i_OR) op_or<F>(opcode);
    else if constexpr (m == i_EOR) op_eor<F>(opcode);
    else if constexpr (m == i_NOT) op_not<F>(opcode);
    else if constexpr (m == i_TST) op_tst<F>(opcode);
    else if constexpr (m == i_TAS) op_tas<F>(opcode);
    // Shifts and rotates
    else if constexpr (m >= i_ASR && m <= i_ROXR) op_shift_register<F>(opcode);
    else if constexpr (m >= i_ASRW && m <= i_ROXRW) op_shift_memory<F>(opcode);
    // Single bits
    else if constexpr (m == i_BTST || m == i_BCHG || m == i_BCLR || m == i_BSET) op_bit<F>(opcode);
    // Decimal
    else if constexpr (m == i_ABCD) op_abcd<F>(opcode);
    else if constexpr (m == i_SBCD) op_sbcd<F>(opcode);
    else if constexpr (m == i_NBCD) op_nbcd<F>(opcode);
    // Multiply and divide
    else if constexpr (m == i_MULU) op_mulu<F>(opcode);
    else if constexpr (m == i_MULS) op_muls<F>(opcode);
    else if constexpr (m == i_DIVU) op_divu<F>(opcode);
    else if constexpr (m == i_DIVS) op_divs<F>(opcode);
    // Program control
    else if constexpr (m == i_Scc) op_scc<F>(opcode);
    else if constexpr (m == i_JMP) op_jmp<F>(opcode);
    else if constexpr (m == i_JSR) op_jsr<F>(opcode);
    else if constexpr (m == i_RTS) op_rts<F>(opcode);
    else if constexpr (m == i_RTR) op_rtr<F>(opcode);
    else if constexpr (m == i_RTE) op_rte<F>(opcode);
    else if constexpr (m == i_RTD) op_rtd<F>(opcode);
    else if constexpr (m == i_TRAP) op_trap<F>(opcode);
    else if constexpr (m == i_TRAPV) op_trapv<F>(opcode);
    else if constexpr (m == i_CHK) op_chk<F>(opcode);
    else if constexpr (m == i_LINK) op_link<F>(opcode);
    else if constexpr (m == i_UNLK) op_unlk<F>(opcode);
    else if constexpr (m == i_NOP) op_nop<F>(opcode);
    // Processor state
    else if constexpr (m == i_MVSR2) op_move_from_sr<F>(opcode);
    else if constexpr (m == i_MV2SR) op_move_to_sr<F>(opcode);
    else if constexpr (m == i_ORSR || m == i_ANDSR || m == i_EORSR) op_logic_to_sr<F>(opcode);
    else if constexpr (m == i_MVR2USP) op_move_to_usp<F>(opcode);
    else if constexpr (m == i_MVUSP2R) op_move_from_usp<F>(opcode);
    else if constexpr (m == i_STOP) op_stop<F>(opcode);
    else if constexpr (m == i_RESET) op_reset<F>(opcode);
    else static_assert(m == i_NOP, "a mnemonic of the description table has no family");
    // clang-format on
}

// The relative transfers dispatch the next instruction themselves; see
// branch_from for Translated.
template <insn_form F, bool Translated>
[[gnu::always_inline]] inline void execute_and_dispatch(uint32_t opcode) {
    constexpr int m = F.mnemonic;
    if constexpr (m == i_Bcc) {
        return op_bcc_at<F, Translated>(opcode, cpu_regs.pc_host,
                                        dispatch_table.load(std::memory_order_relaxed));
    } else if constexpr (m == i_BSR) {
        return op_bsr<F, Translated>(opcode);
    } else if constexpr (m == i_DBcc) {
        return op_dbcc_at<F, Translated>(opcode, cpu_regs.pc_host,
                                         dispatch_table.load(std::memory_order_relaxed));
    } else {
        execute<F>(opcode);
        dispatch_next();
    }
}

// Modes without extension words.
constexpr bool reads_no_extension(int mode) {
    return mode <= Apdi || mode == ImmQuick || mode == NoMode;
}

// Every mnemonic's use of the PC, as its family declares it.
inline constexpr std::array<pc_use, 256> pc_uses = []<std::size_t... M>(std::index_sequence<M...>) {
    return std::array<pc_use, 256>{pc_use_of<int(M)>...};
}
(std::make_index_sequence<256>{});

// Mnemonics that look at the PC for nothing but their operands' extension
// words: no transfer, no exception, no privilege check, no word of their own,
// and no special condition set.
constexpr bool only_fetches(int m) {
    return pc_uses[uint8_t(m)] == pc_operands;
}

// Forms that never look at the PC: no extension words either.
constexpr bool leaves_pc_alone(int m, int src_mode, int dst_mode) {
    return only_fetches(m) && reads_no_extension(src_mode) && reads_no_extension(dst_mode);
}

// Instructions that never look at the PC: no extension words either.
// Chained to, they leave cpu_regs.pc_host behind (see chain_handler).
template <insn_form F> constexpr bool leaves_pc_alone() {
    return leaves_pc_alone(F.mnemonic, F.src_mode, F.dst_mode);
}

// Instructions on registers alone: they neither reach memory (where a
// device may set a special condition) nor transfer, so they pass the table
// they were reached by on to the next instruction.
template <insn_form F> constexpr bool registers_only() {
    if (!leaves_pc_alone<F>()) return false;
    if (F.mnemonic == i_LEA) return true; // computes an address, reads nothing
    if (F.mnemonic == i_PEA || F.mnemonic == i_UNLK) return false;
    return !is_memory_mode(F.src_mode) && !is_memory_mode(F.dst_mode);
}

// The same with extension words that only give an immediate source (ADDI,
// CMPI, ANDI, MOVE #imm and their kind, onto a register) or an address
// (LEA): they move only the fetch pointer, and pass the table on as well.
constexpr bool is_immediate_mode(int mode) {
    return mode == Immd || mode == ImmByte || mode == ImmWord || mode == ImmLong;
}
template <insn_form F> constexpr bool registers_and_immediate_only() {
    if (F.mnemonic == i_LEA) return true;
    return only_fetches(F.mnemonic) && is_immediate_mode(F.src_mode) &&
           (F.dst_mode == Dreg || F.dst_mode == Areg);
}

// Families whose every memory access is a read or write of their source or
// destination operand, and that call out for nothing else.
constexpr bool reaches_memory_through_operands_alone(int m) {
    switch (m) {
    case i_MOVE:
    case i_MOVEA:
    case i_ADD:
    case i_ADDA:
    case i_SUB:
    case i_SUBA:
    case i_CMP:
    case i_CMPA:
    case i_NEG:
    case i_NEGX:
    case i_AND:
    case i_OR:
    case i_EOR:
    case i_NOT:
    case i_TST:
    case i_CLR:
    case i_Scc:
    case i_MULU:
    case i_MULS: return true;
    default: return false;
    }
}

// Forms with one memory operand, of such a family, that look at the PC for
// their extension words alone: the run's handler finds the operand's address
// first, and where it lies in low RAM, the form runs in_low_ram: no check
// and no call, so no stack frame either, and no device touched, so the next
// instruction goes through the table this one was reached by. Anywhere else,
// the whole instruction runs out of line (run_anywhere).
template <insn_form F> constexpr bool checks_low_ram_first() {
    return only_fetches(F.mnemonic) && reaches_memory_through_operands_alone(F.mnemonic) &&
           is_memory_mode(F.src_mode) != is_memory_mode(F.dst_mode);
}

// MOVE from memory to memory, both operands found first as well; a source
// elsewhere in buffer memory (a table in the ROM) is read through its
// bank's base.
template <insn_form F> constexpr bool checks_both_in_low_ram_first() {
    return F.mnemonic == i_MOVE && is_memory_mode(F.src_mode) && is_memory_mode(F.dst_mode);
}

template <insn_form F> constexpr insn_form in_low_ram_form() {
    insn_form g = F;
    g.in_low_ram = true;
    return g;
}

// Of those, the moves from memory into a register, which read the ROM's
// tables as often as RAM: a source elsewhere in buffer memory is read
// through its bank's base, still with no call.
template <insn_form F> constexpr bool reads_through_base_first() {
    return (F.mnemonic == i_MOVE || F.mnemonic == i_MOVEA) && is_memory_mode(F.src_mode) &&
           !is_memory_mode(F.dst_mode);
}

template <insn_form F> constexpr insn_form in_read_base_form() {
    insn_form g = F;
    g.in_read_base = true;
    return g;
}

// Runs form F, which looks at the PC for its operands' extension words alone,
// with the fetch pointer in pc. cpu_regs.pc_host is the form's fetch pointer
// while it runs and is left as it was: the compiler keeps the pointer in a
// register and, where nothing called in between could look at it, stores it
// nowhere. Gives the fetch pointer after the instruction.
template <insn_form F>
[[gnu::always_inline]] inline uint8_t *run_fetching(uint32_t opcode, uint8_t *pc) {
    if constexpr (leaves_pc_alone<F>()) {
        execute<F>(opcode);
        return pc;
    } else {
        uint8_t *const left = cpu_regs.pc_host;
        cpu_regs.pc_host = pc;
        execute<F>(opcode);
        uint8_t *const next = cpu_regs.pc_host;
        cpu_regs.pc_host = left;
        return next;
    }
}

// Goes on at next, the fetch pointer run_fetching gave, through table. A form
// that never looks at the PC leaves cpu_regs.pc_host as it found it in every
// build (next is its pc, which the loop holds there already); the others put
// it there in the builds that return to the loop.
template <insn_form F>
[[gnu::always_inline]] inline void go_on_through(uint8_t *next, const void *table) {
    if constexpr (leaves_pc_alone<F>())
        dispatch_next_through(next, table);
    else
        continue_through(next, table);
}

// The same anywhere, out of line, for a form that would otherwise run
// in_low_ram: it goes on through dispatch_table, which a device reached on
// the way may have pointed at poll_handlers.
template <insn_form F>
[[gnu::noinline, gnu::flatten]] void run_anywhere(uint32_t raw, uint8_t *pc) {
    uint8_t *const next = run_fetching<F>(opcode_of_raw(raw), pc);
    go_on_through<F>(next, dispatch_table.load(std::memory_order_relaxed));
}

// Families that reach memory other than through their operands (the stack,
// a MOVEM transfer), or transfer through an effective address (JMP), and say
// themselves, from the registers and the words at pc, when the whole
// instruction stays in low RAM and a transfer's target lies in buffer memory
// (low_ram_way_fits): the run's handler then runs the form in_low_ram, with
// no check and no call, and anywhere else out of line.
constexpr bool has_low_ram_way(int m) {
    return m == i_MVMLE || m == i_MVMEL || m == i_RTS || m == i_JSR || m == i_JMP || m == i_LINK ||
           m == i_UNLK || m == i_PEA;
}

template <insn_form F> inline bool low_ram_way_fits(uint32_t opcode, const uint8_t *pc) {
    constexpr int m = F.mnemonic;
    if constexpr (m == i_MVMLE || m == i_MVMEL)
        return movem_fits_low_ram<F>(opcode, pc);
    else if constexpr (m == i_RTS)
        return rts_fits_low_ram();
    else if constexpr (m == i_JSR)
        return jsr_fits_low_ram<F>(opcode, pc);
    else if constexpr (m == i_JMP)
        return jmp_fits_low_ram<F>(opcode, pc);
    else if constexpr (m == i_UNLK)
        return unlk_fits_low_ram<F>(opcode);
    else
        return push_fits_low_ram(); // LINK, PEA
}

constexpr bool transfers(int m) {
    return (pc_uses[uint8_t(m)] & pc_transfer) != 0;
}

// Such a form where it does not stay in low RAM. A transfer sets the PC
// through its bank and goes on through dispatch_table, as every transfer
// does; any other form as run_anywhere.
template <insn_form F>
[[gnu::noinline, gnu::cold]] void run_out_of_line(uint32_t raw, uint8_t *pc) {
    if constexpr (transfers(F.mnemonic)) {
        cpu_regs.pc_host = pc;
        execute<F>(opcode_of_raw(raw));
        dispatch_next();
    } else {
        run_anywhere<F>(raw, pc);
    }
}

// The form of the opcode group that F specialises (the representative's):
// register numbers and in-opcode immediates read from the opcode. A
// specialised form's way out of low RAM, which is rare, is its group's: one
// copy of that out-of-line code per group instead of one per register and
// value (half a megabyte of code, a sixth of the handler units' compile time).
template <insn_form F> constexpr insn_form own_form() {
    insn_form g = F;
    g.src_reg = -1;
    g.dst_reg = -1;
    return g;
}

// As the run chains to it: the raw opcode word, the fetch pointer past it in
// pc, and the table it was reached by. Specialised forms never look at the
// opcode: its swap costs them nothing. Flattened: GCC would otherwise leave
// the operations of many unspecialised forms out of line, each a call, a
// return and a stack frame more.
template <insn_form F> [[gnu::flatten]] void chain(uint32_t raw, uint8_t *pc, const void *table) {
    static_assert(pc_use_of<F.mnemonic> != pc_undeclared,
                  "the family of a mnemonic of the description table declares no use of the PC");
    const uint32_t opcode = opcode_of_raw(raw);
    if constexpr (F.mnemonic == i_Bcc) {
        op_bcc_at<F, false>(opcode, pc, table);
    } else if constexpr (F.mnemonic == i_DBcc) {
        op_dbcc_at<F, false>(opcode, pc, table);
    } else if constexpr (is_jsr_pc_relative<F>) {
        if (__builtin_expect(!push_fits_low_ram(), 0))
            return run_out_of_line<own_form<F>()>(raw, pc);
        op_jsr_pc_relative_at<F>(pc);
    } else if constexpr (checks_low_ram_first<F>()) {
        if (__builtin_expect(!memory_operand_in_low_ram<F>(opcode, pc), 0)) {
            if constexpr (reads_through_base_first<F>()) {
                if (memory_source_in_read_base<F>(opcode, pc))
                    return go_on_through<F>(run_fetching<in_read_base_form<F>()>(opcode, pc),
                                            table);
            }
            return run_anywhere<own_form<F>()>(raw, pc);
        }
        go_on_through<F>(run_fetching<in_low_ram_form<F>()>(opcode, pc), table);
    } else if constexpr (checks_both_in_low_ram_first<F>()) {
        const bool to_low_ram = destination_after_source_in_low_ram<F>(opcode, pc);
        if (__builtin_expect(!to_low_ram || !memory_operand_in_low_ram<F>(opcode, pc), 0)) {
            if (to_low_ram && memory_source_in_read_base<F>(opcode, pc))
                return go_on_through<F>(
                    run_fetching<in_read_base_form<in_low_ram_form<F>()>()>(opcode, pc), table);
            return run_anywhere<own_form<F>()>(raw, pc);
        }
        go_on_through<F>(run_fetching<in_low_ram_form<F>()>(opcode, pc), table);
    } else if constexpr (movem_chains_its_runs<F>()) {
        if (__builtin_expect(!low_ram_way_fits<F>(opcode, pc), 0))
            return run_out_of_line<own_form<F>()>(raw, pc);
        if (__builtin_expect(!movem_list_leaves_base<F>(opcode, pc), 0))
            return run_anywhere<own_form<F>()>(raw, pc);
        movem_chained<F>(opcode, pc, table);
    } else if constexpr (has_low_ram_way(F.mnemonic)) {
        if (__builtin_expect(!low_ram_way_fits<F>(opcode, pc), 0))
            return run_out_of_line<own_form<F>()>(raw, pc);
        constexpr insn_form in_low_ram = in_low_ram_form<F>();
        if constexpr (transfers(F.mnemonic)) {
            cpu_regs.pc_host = pc;
            execute<in_low_ram>(opcode);
            dispatch_next();
        } else {
            go_on_through<F>(run_fetching<in_low_ram>(opcode, pc), table);
        }
    } else if constexpr (registers_only<F>()) {
        execute<F>(opcode);
        dispatch_next_through(pc, table);
    } else if constexpr (registers_and_immediate_only<F>()) {
        continue_through(run_fetching<F>(opcode, pc), table);
    } else if constexpr (leaves_pc_alone<F>()) {
        execute<F>(opcode);
        dispatch_next_at(pc);
    } else {
        cpu_regs.pc_host = pc;
        execute_and_dispatch<F, false>(opcode);
    }
}

// With the fetch pointer in cpu_regs.pc_host; on any bank map. Only the
// relative transfers differ from the chained handler (they translate their
// target); every other instruction's is the chained one, entered as the run
// enters it (which also saves a third of what the handler units compile).
template <insn_form F> void handler(uint32_t opcode) {
    constexpr int m = F.mnemonic;
    if constexpr (m == i_Bcc || m == i_BSR || m == i_DBcc || is_jsr_pc_relative<F>)
        execute_and_dispatch<F, true>(opcode);
    else
        chain<F>(raw_of_opcode(opcode), cpu_regs.pc_host,
                 dispatch_table.load(std::memory_order_relaxed));
}
