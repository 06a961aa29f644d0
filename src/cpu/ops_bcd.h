// Decimal arithmetic: ABCD, SBCD, NBCD.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> void op_abcd(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_sbcd(uint32_t opcode) { unimplemented_instruction(opcode); }

template <insn_form F> void op_nbcd(uint32_t opcode) { unimplemented_instruction(opcode); }

