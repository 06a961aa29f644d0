// Multiply and divide: MULU, MULS, DIVU, DIVS.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_mulu(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_muls(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_divu(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_divs(uint32_t opcode) { unimplemented_instruction(opcode); }

