// Program control: branches, jumps, calls, returns, traps, CHK, LINK, UNLK, NOP.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_bcc(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_bsr(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_dbcc(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_scc(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_jmp(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_jsr(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_rts(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_rtr(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_rte(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_rtd(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_trapv(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_chk(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_link(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_unlk(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_nop(uint32_t) {}

// TRAP #n: vector 32 + n; the stacked PC is the next instruction.
template <insn_form F> void op_trap(uint32_t opcode) { enter_exception(32 + int(quick_immediate<F>(opcode))); }
