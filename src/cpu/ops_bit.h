// Single-bit instructions: BTST, BCHG, BCLR, BSET.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_bit(uint32_t opcode) { unimplemented_instruction(opcode); }

