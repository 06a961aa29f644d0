// Processor state: MOVE to and from SR, CCR and USP, logic to SR and CCR, STOP, RESET.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_move_from_sr(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_move_to_sr(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_logic_to_sr(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_move_to_usp(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_move_from_usp(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_stop(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_reset(uint32_t opcode) { unimplemented_instruction(opcode); }

