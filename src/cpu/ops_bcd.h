// Decimal arithmetic on packed BCD bytes: ABCD, SBCD, NBCD.
// The digit corrections follow the chip for valid BCD operands; for digits
// above 9 the result is what the same steps give.
#pragma once

#include "cpu/ops_common.h"

// d + s + X, decimal; sets C and X.
inline uint32_t bcd_add(uint32_t d, uint32_t s) {
    uint32_t low = (d & 0x0F) + (s & 0x0F) + flag_x;
    const uint32_t high = (d & 0xF0) + (s & 0xF0);
    if (low > 9) low += 6;
    uint32_t r = high + low;
    const uint8_t carry = (r & 0x1F0) > 0x90;
    if (carry) r += 0x60;
    flag_c = flag_x = carry;
    return r & 0xFF;
}

// d - s - X, decimal, in 16-bit intermediates so that borrows show in the
// upper bits; sets C and X.
inline uint32_t bcd_sub(uint32_t d, uint32_t s) {
    uint16_t low = uint16_t((d & 0x0F) - (s & 0x0F) - flag_x);
    uint16_t high = uint16_t((d & 0xF0) - (s & 0xF0));
    if (low > 9) {
        low = uint16_t(low - 6);
        high = uint16_t(high - 0x10);
    }
    uint16_t r = uint16_t(high + (low & 0x0F));
    const uint8_t carry = (high & 0x1F0) > 0x90;
    if (carry) r = uint16_t(r - 0x60);
    flag_c = flag_x = carry;
    return r & 0xFF;
}

// Z is only ever cleared, as in ADDX, so that a multi-byte decimal sum
// tests whole.
inline void bcd_nz(uint32_t r) {
    keep_z_unless_nonzero<0>(r);
}

inline void bcd_v(uint32_t d, uint32_t s, uint32_t r) {
    flag_v = uint8_t(((d ^ s) & (d ^ r)) >> 7) & 1;
}

// Both forms: Dy,Dx and -(Ay),-(Ax); the source is bits 2-0 and is read first.
template <> inline constexpr pc_use pc_use_of<i_ABCD> = pc_operands;
template <insn_form F> void op_abcd(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
    const auto dst = destination_operand<F>(opcode);
    const uint32_t d = dst.read();
    const uint32_t r = bcd_add(d, s);
    bcd_nz(r);
    bcd_v(d, s, r);
    dst.write(r);
}

template <> inline constexpr pc_use pc_use_of<i_SBCD> = pc_operands;
template <insn_form F> void op_sbcd(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
    const auto dst = destination_operand<F>(opcode);
    const uint32_t d = dst.read();
    const uint32_t r = bcd_sub(d, s);
    bcd_nz(r);
    bcd_v(d, s, r);
    dst.write(r);
}

// 0 - operand - X; V is left alone.
template <> inline constexpr pc_use pc_use_of<i_NBCD> = pc_operands;
template <insn_form F> void op_nbcd(uint32_t opcode) {
    const auto ea = source_operand<F>(opcode);
    const uint32_t r = bcd_sub(0, ea.read());
    bcd_nz(r);
    ea.write(r);
}
