// Program control: branches, jumps, calls, returns, traps, CHK, LINK, UNLK, NOP.
// Relative branches only move the host fetch pointer (branch_from), which
// keeps loops free of address translation; every other transfer uses set_pc.
#pragma once

#include "cpu/ops_common.h"
#include "cpu/ops_system.h"

// InLowRam: the stack is known to lie in low RAM there.
template <bool InLowRam = false> inline void push_long(uint32_t v) {
    cpu_regs.r[15] -= 4;
    mem_write<2, InLowRam>(cpu_regs.r[15], v);
}

template <bool InLowRam = false> inline uint32_t pop_long() {
    const uint32_t v = mem_read<2, InLowRam>(cpu_regs.r[15]);
    cpu_regs.r[15] += 4;
    return v;
}

// The PC set to target, which lies in buffer memory when InBuffer.
template <bool InBuffer> inline void set_pc_to(uint32_t target) {
    if constexpr (InBuffer)
        set_pc_in_buffer(target);
    else
        set_pc(target);
}

inline uint32_t pop_word() {
    const uint32_t v = read_word(cpu_regs.r[15]);
    cpu_regs.r[15] += 2;
    return v;
}

// ---- relative transfers: the target is the word after the opcode + displacement ----

// Bcc, BSR and DBcc dispatch the next instruction themselves. Bcc and DBcc
// take the fetch pointer, past the opcode, in pc: their displacement is read
// there and the chain goes on at the target or after the displacement,
// without going through cpu_regs.pc_host.

// Displacement of a Bcc or BSR form: in the opcode's low byte, or in the
// word or long at pc, after it (low byte 0x00 or 0xFF).
template <insn_form F>
constexpr uint32_t displacement_bytes = F.src_mode == ImmQuick  ? 0
                                        : F.src_mode == ImmWord ? 2
                                                                : 4;

template <insn_form F> inline int32_t displacement_at(uint32_t opcode, const uint8_t *pc) {
    if constexpr (F.src_mode == ImmQuick)
        return int32_t(quick_immediate<F>(opcode));
    else if constexpr (F.src_mode == ImmWord)
        return int16_t(instruction_word_at(pc));
    else
        return int32_t(instruction_long_at(pc));
}

// A taken relative transfer from pc (the word after the opcode). In the
// run's chain only the fetch pointer moves: on a contiguous bank map (see
// bank_map_is_contiguous) the 68000 address space runs on as host memory
// does, and a target outside the PC's buffer lands in the spare bytes around
// it (a displacement is at most 32 KB), whose fetch guard goes on at the same
// 68000 address through the bank that holds it. Translated, the target goes
// through its bank: the opcode's own handlers, which the run uses instead on
// any other map. The long displacements of Bcc.L and BSR.L can reach
// anywhere, and always go through the target's bank.
template <bool Translated> inline void branch_from(uint8_t *pc, int32_t displacement) {
    if constexpr (Translated) {
        set_pc(pc_at(pc) + uint32_t(displacement));
        dispatch_next();
    } else {
        continue_at(pc + displacement);
    }
}

template <insn_form F, bool Translated>
constexpr bool translates_target = Translated || F.src_mode == ImmLong;

// A branch not taken and a loop that ends go on in a straight line, and
// pass the table they were reached by on; a taken one reads dispatch_table
// again, so that every loop sees a special condition set from another
// thread.
// The relative transfers read their displacement at the fetch pointer.
template <> inline constexpr pc_use pc_use_of<i_Bcc> = pc_transfer | pc_own_words;
template <> inline constexpr pc_use pc_use_of<i_BSR> = pc_transfer | pc_own_words;
template <> inline constexpr pc_use pc_use_of<i_DBcc> = pc_transfer | pc_own_words;
template <insn_form F, bool Translated>
void op_bcc_at(uint32_t opcode, uint8_t *pc, const void *table) {
    // The displacement is read only for a branch taken: a Bcc not taken
    // reads nothing but the next opcode.
    if (test_condition<F.cond>())
        return branch_from<translates_target<F, Translated>>(pc, displacement_at<F>(opcode, pc));
    continue_through(pc + displacement_bytes<F>, table);
}

// The return address is the instruction after the displacement words.
template <insn_form F, bool Translated> void op_bsr(uint32_t opcode) {
    uint8_t *from = cpu_regs.pc_host;
    const int32_t displacement = displacement_at<F>(opcode, from);
    cpu_regs.pc_host = from + displacement_bytes<F>;
    push_long(current_pc());
    branch_from<translates_target<F, Translated>>(from, displacement);
}

// Loops on the low word only: it runs down through 0 to 0xFFFF, which ends
// the loop, and the upper word is never touched.
// The low word of r counts down; from 0 it wraps to 0xFFFF, and true says
// the loop ends. On x86 one 16-bit subtract in place, whose borrow is the
// answer (the compiler's load, test, subtract and store took four).
inline bool count_down_low_word(uint32_t &r) {
#ifdef KESTROVA_X86_ASSEMBLY
    bool ended;
    asm("subw $1, %0" : "+m"(r), "=@ccc"(ended));
    return ended;
#else
    const uint32_t count = r & 0xFFFF;
    r = (r & 0xFFFF0000u) | ((count - 1) & 0xFFFF);
    return count == 0;
#endif
}

template <insn_form F, bool Translated>
void op_dbcc_at(uint32_t opcode, uint8_t *pc, const void *table) {
    if (!test_condition<F.cond>() && !count_down_low_word(dreg(src_field<F>(opcode))))
        return branch_from<Translated>(pc, int16_t(instruction_word_at(pc)));
    continue_through(pc + 2, table);
}

// Scc writes its byte without reading it first.
template <> inline constexpr pc_use pc_use_of<i_Scc> = pc_operands;
template <insn_form F> void op_scc(uint32_t opcode) {
    const auto dst = source_operand<F>(opcode);
    dst.write(test_condition<F.cond>() ? 0xFF : 0x00);
}

// ---- absolute transfers ----

template <> inline constexpr pc_use pc_use_of<i_JMP> = pc_transfer | pc_operands;
template <> inline constexpr pc_use pc_use_of<i_JSR> = pc_transfer | pc_operands;
template <insn_form F> void op_jmp(uint32_t opcode) {
    set_pc_to<F.in_low_ram>(ea_address<F.src_mode, 2>(src_field<F>(opcode)));
}

// The target lies in buffer memory.
template <insn_form F> inline bool jmp_fits_low_ram(uint32_t opcode, const uint8_t *pc) {
    return in_buffer_bank(address_at<F.src_mode, 2>(src_field<F>(opcode), pc));
}

// The target is computed (its extension words consumed) before the return
// address is taken.
template <insn_form F> void op_jsr(uint32_t opcode) {
    const uint32_t target = ea_address<F.src_mode, 2>(src_field<F>(opcode));
    push_long<F.in_low_ram>(current_pc());
    set_pc_to<F.in_low_ram>(target);
}

// JSR d16(PC) is a relative transfer too: in the run's chain, on a
// contiguous bank map, only the fetch pointer moves, by the displacement from
// its extension word (see branch_from); the return address, after that word,
// goes onto a stack in low RAM. Elsewhere it runs as op_jsr.
template <insn_form F> constexpr bool is_jsr_pc_relative = F.mnemonic == i_JSR &&F.src_mode == PC16;
template <insn_form F> inline void op_jsr_pc_relative_at(uint8_t *pc) {
    const int32_t displacement = int16_t(instruction_word_at(pc));
    push_long<true>(pc_at(pc + 2));
    continue_at(pc + displacement);
}

// In low RAM: the return address is pushed there and the target lies in
// buffer memory.
template <insn_form F> inline bool jsr_fits_low_ram(uint32_t opcode, const uint8_t *pc) {
    return cpu_regs.r[15] - 4 < low_ram.long_access &&
           in_buffer_bank(address_at<F.src_mode, 2>(src_field<F>(opcode), pc));
}

template <> inline constexpr pc_use pc_use_of<i_RTS> = pc_transfer;
template <insn_form F> void op_rts(uint32_t) {
    set_pc_to<F.in_low_ram>(pop_long<F.in_low_ram>());
}

// In low RAM: the return address is popped from there into buffer memory.
inline bool rts_fits_low_ram() {
    const uint32_t sp = cpu_regs.r[15];
    return sp < low_ram.long_access && in_buffer_bank(load_big_endian<4>(low_ram_host(sp)));
}

// Only the condition codes come back from the stack.
template <> inline constexpr pc_use pc_use_of<i_RTR> = pc_transfer | pc_signals_loop;
template <insn_form F> void op_rtr(uint32_t) {
    pack_sr();
    const uint32_t ccr = pop_word();
    const uint32_t pc = pop_long();
    cpu_regs.sr = uint16_t((cpu_regs.sr & 0xFF00) | (ccr & 0xFF));
    set_pc(pc);
    unpack_sr();
}

// The 68000's six-byte frame; unpack_sr comes after the frame is popped, so
// the supervisor stack pointer saved on a return to user mode is above it.
template <>
inline constexpr pc_use pc_use_of<i_RTE> = pc_transfer | pc_privileged | pc_signals_loop;
template <insn_form F> void op_rte(uint32_t) {
    if (privileged_in_user_mode()) return;
    const uint32_t sr = pop_word();
    const uint32_t pc = pop_long();
    cpu_regs.sr = uint16_t(sr);
    set_pc(pc);
    unpack_sr();
}

// RTD #d (68010 on): return, then free d more bytes of arguments.
template <> inline constexpr pc_use pc_use_of<i_RTD> = pc_transfer | pc_own_words;
template <insn_form F> void op_rtd(uint32_t) {
    const uint32_t pc = pop_long();
    cpu_regs.r[15] += uint32_t(int32_t(int16_t(fetch_word())));
    set_pc(pc);
}

// ---- traps and bounds ----

// TRAP #n: vector 32 + n; the stacked PC is the next instruction.
template <> inline constexpr pc_use pc_use_of<i_TRAP> = pc_exception;
template <> inline constexpr pc_use pc_use_of<i_TRAPV> = pc_exception;
template <insn_form F> void op_trap(uint32_t opcode) {
    enter_trap_exception(32 + int(quick_immediate<F>(opcode)));
}

template <insn_form F> void op_trapv(uint32_t) {
    if (flag_v) enter_trap_exception(7);
}

// Signed bound check of Dn against 0 .. bound. N tells which end failed
// and is clear when Dn is in range, as on the chip (the manual calls it
// undefined there); Z, V and C are left as they were.
template <> inline constexpr pc_use pc_use_of<i_CHK> = pc_operands | pc_exception;
template <insn_form F> void op_chk(uint32_t opcode) {
    const int32_t bound = int32_t(sign_extend<F.size>(read_source<F>(opcode)));
    const int32_t value = int32_t(sign_extend<F.size>(dreg(dst_field<F>(opcode))));
    flag_n = value < 0;
    if (value < 0 || value > bound) enter_trap_exception(6);
}

// ---- stack frames ----

// LINK A7 stores A7 as it was before the push, as the 68000 does.
// LINK's displacement is a word of its own; UNLK has none.
template <> inline constexpr pc_use pc_use_of<i_LINK> = pc_own_words;
template <> inline constexpr pc_use pc_use_of<i_UNLK> = pc_operands;
template <insn_form F> void op_link(uint32_t opcode) {
    const int n = src_field<F>(opcode);
    const uint32_t saved = areg(n);
    const uint32_t sp = cpu_regs.r[15] - 4;
    cpu_regs.r[15] = sp;
    mem_write<2, F.in_low_ram>(sp, saved);
    areg(n) = sp;
    cpu_regs.r[15] += uint32_t(int32_t(int16_t(fetch_word())));
}

// For UNLK A7 the long popped wins over the increment.
template <insn_form F> void op_unlk(uint32_t opcode) {
    const int n = src_field<F>(opcode);
    cpu_regs.r[15] = areg(n);
    areg(n) = pop_long<F.in_low_ram>();
}

// In low RAM: the frame pointer's long.
template <insn_form F> inline bool unlk_fits_low_ram(uint32_t opcode) {
    return areg(src_field<F>(opcode)) < low_ram.long_access;
}

template <> inline constexpr pc_use pc_use_of<i_NOP> = pc_operands;
template <insn_form F> void op_nop(uint32_t) {}
