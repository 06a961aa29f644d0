// Integer arithmetic: the ADD, SUB and CMP families, NEG, NEGX.
// Every form of a family (register, memory, immediate, quick; both
// directions) is one template: the source is read completely first, then the
// destination is located and read, and the result is written last.
#pragma once

#include "cpu/ops_common.h"

// ADD, ADDI, ADDQ.
template <> inline constexpr pc_use pc_use_of<i_ADD> = pc_operands;
// On x86 the data register itself is the host operation's destination.
template <insn_form F> void op_add(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
#ifdef KESTROVA_X86_ASSEMBLY
    if constexpr (F.dst_mode == Dreg)
        return arith_into_register<F.size, into_register::add>(dreg(dst_field<F>(opcode)), s);
#endif
    destination_operand<F>(opcode).modify([s](uint32_t d) { return add_with_flags<F.size>(d, s); });
}

template <> inline constexpr pc_use pc_use_of<i_SUB> = pc_operands;
template <insn_form F> void op_sub(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
#ifdef KESTROVA_X86_ASSEMBLY
    if constexpr (F.dst_mode == Dreg)
        return arith_into_register<F.size, into_register::sub>(dreg(dst_field<F>(opcode)), s);
#endif
    destination_operand<F>(opcode).modify([s](uint32_t d) { return sub_with_flags<F.size>(d, s); });
}

// ADDA, SUBA and ADDQ/SUBQ to an address register: always the whole 32-bit
// register, no flags; a quick value of 1..8 is the same sign-extended.
template <> inline constexpr pc_use pc_use_of<i_ADDA> = pc_operands;
template <insn_form F> void op_adda(uint32_t opcode) {
    const uint32_t s = sign_extend<F.size>(read_source<F>(opcode));
    areg(dst_field<F>(opcode)) += s;
}

template <> inline constexpr pc_use pc_use_of<i_SUBA> = pc_operands;
template <insn_form F> void op_suba(uint32_t opcode) {
    const uint32_t s = sign_extend<F.size>(read_source<F>(opcode));
    areg(dst_field<F>(opcode)) -= s;
}

// Both forms: Dy,Dx and -(Ay),-(Ax); the source register is bits 2-0.
template <> inline constexpr pc_use pc_use_of<i_ADDX> = pc_operands;
template <insn_form F> void op_addx(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
    const auto dst = destination_operand<F>(opcode);
    const uint32_t d = dst.read();
    const uint32_t r = d + s + flag_x;
    addx_flags<F.size>(d, s, r);
    dst.write(r);
}

template <> inline constexpr pc_use pc_use_of<i_SUBX> = pc_operands;
template <insn_form F> void op_subx(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
    const auto dst = destination_operand<F>(opcode);
    const uint32_t d = dst.read();
    const uint32_t r = d - s - flag_x;
    subx_flags<F.size>(d, s, r);
    dst.write(r);
}

// CMP, CMPI (the compared operand, PC-relative ones included, sits in the
// destination fields) and CMPM (Ay)+,(Ax)+, which reads Ay first.
template <> inline constexpr pc_use pc_use_of<i_CMP> = pc_operands;
template <insn_form F> void op_cmp(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
    compare_with_flags<F.size>(destination_operand<F>(opcode).read(), s);
}

template <> inline constexpr pc_use pc_use_of<i_CMPM> = pc_operands;
template <insn_form F> void op_cmpm(uint32_t opcode) {
    op_cmp<F>(opcode);
}

template <> inline constexpr pc_use pc_use_of<i_CMPA> = pc_operands;
template <insn_form F> void op_cmpa(uint32_t opcode) {
    const uint32_t s = sign_extend<F.size>(read_source<F>(opcode));
    compare_with_flags<2>(areg(dst_field<F>(opcode)), s);
}

// NEG and NEGX are SUB and SUBX from zero.
template <> inline constexpr pc_use pc_use_of<i_NEG> = pc_operands;
template <insn_form F> void op_neg(uint32_t opcode) {
#ifdef KESTROVA_X86_ASSEMBLY
    if constexpr (F.src_mode == Dreg)
        return arith_into_register<F.size, into_register::neg>(dreg(src_field<F>(opcode)), 0);
#endif
    source_operand<F>(opcode).modify([](uint32_t d) { return sub_with_flags<F.size>(0, d); });
}

template <> inline constexpr pc_use pc_use_of<i_NEGX> = pc_operands;
template <insn_form F> void op_negx(uint32_t opcode) {
    const auto dst = source_operand<F>(opcode);
    const uint32_t d = dst.read();
    const uint32_t r = 0 - d - flag_x;
    subx_flags<F.size>(0, d, r);
    dst.write(r);
}
