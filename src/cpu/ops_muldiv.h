// Multiply and divide: MULU, MULS (16 x 16 -> 32) and DIVU, DIVS (32 / 16).
// The word source is read first; the register in bits 11-9 is used whole.
#pragma once

#include "cpu/ops_common.h"

template <insn_form F> inline void multiply_into(uint32_t opcode, uint32_t product) {
    dreg(dst_field<F>(opcode)) = product;
    logic_flags<2>(product);
}

template <> inline constexpr pc_use pc_use_of<i_MULU> = pc_operands;
template <> inline constexpr pc_use pc_use_of<i_MULS> = pc_operands;
template <insn_form F> void op_mulu(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
    const uint32_t d = dreg(dst_field<F>(opcode)) & 0xFFFF;
    multiply_into<F>(opcode, s * d);
}

template <insn_form F> void op_muls(uint32_t opcode) {
    const int32_t s = int16_t(read_source<F>(opcode));
    const int32_t d = int16_t(dreg(dst_field<F>(opcode)));
    multiply_into<F>(opcode, uint32_t(s * d));
}

// A quotient that does not fit in 16 bits leaves the register as it was.
// Z is then left alone too; the chip clears it.
inline void divide_overflow() {
    flag_v = 1;
    flag_n = 1;
    flag_c = 0;
}

// Remainder in the high word, quotient in the low word.
inline void divide_result(uint32_t &dn, uint32_t quotient, uint32_t remainder) {
    dn = remainder << 16 | (quotient & 0xFFFF);
    set_nz<1>(quotient);
    flag_v = 0;
    flag_c = 0;
}

// Divide by zero traps through vector 5 after the operand is consumed, so
// the stacked PC is that of the next instruction; Dn stays, and of the flags
// only C changes: the 68000 always clears it.
inline void divide_by_zero() {
    flag_c = 0;
    enter_trap_exception(5);
}

template <> inline constexpr pc_use pc_use_of<i_DIVU> = pc_operands | pc_exception;
template <> inline constexpr pc_use pc_use_of<i_DIVS> = pc_operands | pc_exception;
template <insn_form F> void op_divu(uint32_t opcode) {
    const uint32_t divisor = read_source<F>(opcode);
    if (divisor == 0) return divide_by_zero();
    uint32_t &dn = dreg(dst_field<F>(opcode));
    const uint32_t quotient = dn / divisor;
    if (quotient > 0xFFFF)
        divide_overflow();
    else
        divide_result(dn, quotient, dn % divisor);
}

// Truncates toward zero, the remainder takes the dividend's sign; worked in
// 64 bits so that -2^31 / -1 overflows instead of trapping the host.
template <insn_form F> void op_divs(uint32_t opcode) {
    const int64_t divisor = int16_t(read_source<F>(opcode));
    if (divisor == 0) return divide_by_zero();
    uint32_t &dn = dreg(dst_field<F>(opcode));
    const int64_t dividend = int32_t(dn);
    const int64_t quotient = dividend / divisor;
    if (quotient < -32768 || quotient > 32767)
        divide_overflow();
    else
        divide_result(dn, uint32_t(quotient), uint32_t(dividend % divisor));
}
