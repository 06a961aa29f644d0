// Integer arithmetic: the ADD, SUB and CMP families, NEG, NEGX.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_add(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_adda(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_addx(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_sub(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_suba(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_subx(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_cmp(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_cmpa(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_cmpm(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_neg(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_negx(uint32_t opcode) { unimplemented_instruction(opcode); }

