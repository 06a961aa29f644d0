// Logic: AND, OR, EOR, NOT, TST, TAS.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_and(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_or(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_eor(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_not(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_tst(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_tas(uint32_t opcode) { unimplemented_instruction(opcode); }

