// Single-bit instructions: BTST, BCHG, BCLR, BSET.
// The bit number comes first (its extension word precedes the operand's own);
// on a data register the operation is long and the number is taken modulo 32,
// on memory (and the immediate of BTST) it is a byte and modulo 8.
#pragma once

#include "cpu/ops_common.h"

template <> inline constexpr pc_use pc_use_of<i_BTST> = pc_operands;
template <> inline constexpr pc_use pc_use_of<i_BCHG> = pc_operands;
template <> inline constexpr pc_use pc_use_of<i_BCLR> = pc_operands;
template <> inline constexpr pc_use pc_use_of<i_BSET> = pc_operands;
template <insn_form F> void op_bit(uint32_t opcode) {
    constexpr uint32_t bit_mask = F.size == 2 ? 31 : 7;
    const uint32_t bit = uint32_t(1) << (read_source<F>(opcode) & bit_mask);
    const auto dst = destination_operand<F>(opcode);
    const uint32_t d = dst.read();
    flag_z = (d & bit) == 0;
    if constexpr (F.mnemonic == i_BCHG)
        dst.write(d ^ bit);
    else if constexpr (F.mnemonic == i_BCLR)
        dst.write(d & ~bit);
    else if constexpr (F.mnemonic == i_BSET)
        dst.write(d | bit);
}
