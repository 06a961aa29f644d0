// Processor state: MOVE to and from SR, CCR and USP, logic to SR and CCR, STOP, RESET.
// The handlers that change SR go through pack_sr / unpack_sr, so the stack
// exchange, trace arming and interrupt re-evaluation happen in one place.
#pragma once

#include "cpu/ops_common.h"

// Supervisor-only instructions in user mode take vector 8 with their own
// address stacked and do nothing else: no extension word is consumed and no
// operand is read, so the frame points at the opcode.
inline bool privileged_in_user_mode() {
    if (cpu_regs.s) return false;
    privilege_violation();
    return true;
}

// The 68000 lets user code read SR (the 68010 made it privileged).
template <> inline constexpr pc_use pc_use_of<i_MVSR2> = pc_operands;
template <insn_form F> void op_move_from_sr(uint32_t opcode) {
    const auto dst = source_operand<F>(opcode);
    pack_sr();
    dst.write(cpu_regs.sr);
}

// MOVE to CCR (byte form) and MOVE to SR (word form): both read a word
// operand; the CCR form keeps the system byte.
template <>
inline constexpr pc_use pc_use_of<i_MV2SR> = pc_operands | pc_privileged | pc_signals_loop;
template <insn_form F> void op_move_to_sr(uint32_t opcode) {
    if constexpr (F.size == 1) {
        if (privileged_in_user_mode()) return;
    }
    const uint32_t v = operand<F.src_mode, 1>(src_field<F>(opcode)).read();
    if constexpr (F.size == 0) {
        pack_sr();
        cpu_regs.sr = uint16_t((cpu_regs.sr & 0xFF00) | (v & 0xFF));
    } else {
        cpu_regs.sr = uint16_t(v);
    }
    unpack_sr();
}

// ORI, ANDI, EORI to CCR (byte form) and to SR (word form). The CCR forms
// leave the system byte alone: OR and EOR with a zero high byte, AND with
// an all-ones one.
// Their immediate is a word of their own: the form names no source mode.
template <>
inline constexpr pc_use pc_use_of<i_ORSR> = pc_own_words | pc_privileged | pc_signals_loop;
template <>
inline constexpr pc_use pc_use_of<i_ANDSR> = pc_own_words | pc_privileged | pc_signals_loop;
template <>
inline constexpr pc_use pc_use_of<i_EORSR> = pc_own_words | pc_privileged | pc_signals_loop;
template <insn_form F> void op_logic_to_sr(uint32_t) {
    if constexpr (F.size == 1) {
        if (privileged_in_user_mode()) return;
    }
    uint32_t imm = fetch_word();
    if constexpr (F.size == 0) imm = F.mnemonic == i_ANDSR ? (imm | 0xFF00) : (imm & 0x00FF);
    pack_sr();
    uint32_t sr = cpu_regs.sr;
    if constexpr (F.mnemonic == i_ORSR)
        sr |= imm;
    else if constexpr (F.mnemonic == i_ANDSR)
        sr &= imm;
    else
        sr ^= imm;
    cpu_regs.sr = uint16_t(sr);
    unpack_sr();
}

// MOVE An,USP: in supervisor mode the user stack pointer lives in usp.
template <> inline constexpr pc_use pc_use_of<i_MVR2USP> = pc_privileged;
template <> inline constexpr pc_use pc_use_of<i_MVUSP2R> = pc_privileged;
template <insn_form F> void op_move_to_usp(uint32_t opcode) {
    if (privileged_in_user_mode()) return;
    cpu_regs.usp = areg(src_field<F>(opcode));
}

template <insn_form F> void op_move_from_usp(uint32_t opcode) {
    if (privileged_in_user_mode()) return;
    areg(src_field<F>(opcode)) = cpu_regs.usp;
}

// The new SR usually lowers the mask; the loop then waits for an interrupt
// without fetching, and the frame it takes stacks the address after STOP.
template <>
inline constexpr pc_use pc_use_of<i_STOP> = pc_own_words | pc_privileged | pc_signals_loop;
template <insn_form F> void op_stop(uint32_t) {
    if (privileged_in_user_mode()) return;
    cpu_regs.sr = uint16_t(fetch_word());
    unpack_sr();
    spcflags_set(SPC_STOPPED);
}

// Resets the devices, not the processor.
template <> inline constexpr pc_use pc_use_of<i_RESET> = pc_privileged | pc_signals_loop;
template <insn_form F> void op_reset(uint32_t) {
    if (privileged_in_user_mode()) return;
    cpu_hooks.reset();
}
