// Data movement: MOVE, MOVEA, MOVEM, MOVEP, LEA, PEA, EXG, SWAP, EXT, CLR.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_move(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_movea(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_movem_to_memory(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_movem_to_registers(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_movep_to_register(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_movep_to_memory(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_lea(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_pea(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_exg(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_swap(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_ext(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_clr(uint32_t opcode) { unimplemented_instruction(opcode); }

