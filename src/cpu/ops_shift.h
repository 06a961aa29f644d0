// Shifts and rotates, register and memory forms.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_shift_register(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_shift_memory(uint32_t opcode) { unimplemented_instruction(opcode); }

