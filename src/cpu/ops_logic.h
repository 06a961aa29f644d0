// Logic: AND, OR, EOR (with their immediate forms), NOT, TST, TAS.
// All of them set N and Z from the result and clear V and C.
#pragma once

#include <type_traits>

#include "cpu/ops_common.h"

enum class logic_op { and_op, or_op, eor_op };

// At the operation's own width: a byte or word operand just read (an
// immediate, swapped into place) then needs no zero extension.
template <logic_op Op, int Size> inline uint32_t apply_logic(uint32_t d, uint32_t s) {
    using operand =
        std::conditional_t<Size == 0, uint8_t, std::conditional_t<Size == 1, uint16_t, uint32_t>>;
    if constexpr (Op == logic_op::and_op)
        return operand(operand(d) & operand(s));
    else if constexpr (Op == logic_op::or_op)
        return operand(operand(d) | operand(s));
    else
        return operand(operand(d) ^ operand(s));
}

#ifdef KESTROVA_X86_ASSEMBLY
// A long one as one host instruction on a 64-bit register, whose upper half
// it clears, so that the register is the word N and Z are read from: GCC
// copies a 32-bit result to another register to zero-extend it for that
// store (OR.L Dn,Dn 9 -> 8 host instructions). A source in memory (a data
// register) or known when the handler is built is the instruction's operand.
template <logic_op Op> inline uint64_t logic_long(uint32_t d, uint32_t s) {
    uint64_t r = d;
    if constexpr (Op == logic_op::and_op)
        asm("andl %k1, %k0" : "+r"(r) : "rmi"(s));
    else if constexpr (Op == logic_op::or_op)
        asm("orl %k1, %k0" : "+r"(r) : "rmi"(s));
    else
        asm("xorl %k1, %k0" : "+r"(r) : "rmi"(s));
    return r;
}
#endif

#ifdef KESTROVA_X86_ASSEMBLY
// Into a data register: one host operation on the register in memory, and N
// and Z from the register read back (which sign-extends a byte or word as it
// loads), as ADD and SUB do.
template <logic_op Op, int Size> inline void logic_into_register(uint32_t &reg, uint32_t s) {
    using operand =
        std::conditional_t<Size == 0, uint8_t, std::conditional_t<Size == 1, uint16_t, uint32_t>>;
    const operand src = operand(s);
#define KESTROVA_LOGIC(op) asm(op : [reg] "+m"(reg) : [src] "qi"(src))
    if constexpr (Size == 0 && Op == logic_op::and_op)
        KESTROVA_LOGIC("andb %b[src], %[reg]");
    else if constexpr (Size == 0 && Op == logic_op::or_op)
        KESTROVA_LOGIC("orb %b[src], %[reg]");
    else if constexpr (Size == 0)
        KESTROVA_LOGIC("xorb %b[src], %[reg]");
    else if constexpr (Size == 1 && Op == logic_op::and_op)
        KESTROVA_LOGIC("andw %w[src], %[reg]");
    else if constexpr (Size == 1 && Op == logic_op::or_op)
        KESTROVA_LOGIC("orw %w[src], %[reg]");
    else if constexpr (Size == 1)
        KESTROVA_LOGIC("xorw %w[src], %[reg]");
    else if constexpr (Op == logic_op::and_op)
        KESTROVA_LOGIC("andl %k[src], %[reg]");
    else if constexpr (Op == logic_op::or_op)
        KESTROVA_LOGIC("orl %k[src], %[reg]");
    else
        KESTROVA_LOGIC("xorl %k[src], %[reg]");
#undef KESTROVA_LOGIC
    logic_flags<Size>(reg);
}
#endif

// Every form: #imm,<ea>; <ea>,Dn; Dn,<ea>.
template <insn_form F, logic_op Op> inline void logic_to_destination(uint32_t opcode) {
    const uint32_t s = read_source<F>(opcode);
#ifdef KESTROVA_X86_ASSEMBLY
    if constexpr (F.dst_mode == Dreg)
        return logic_into_register<Op, F.size>(dreg(dst_field<F>(opcode)), s);
#endif
    destination_operand<F>(opcode).modify([s](uint32_t d) {
#ifdef KESTROVA_X86_ASSEMBLY
        if constexpr (F.size == 2) {
            const uint64_t r = logic_long<Op>(d, s);
            condition_codes.nz = r;
            clear_v_c();
            return uint32_t(r);
        }
#endif
        const uint32_t r = apply_logic<Op, F.size>(d, s);
        logic_flags<F.size>(r);
        return r;
    });
}

template <> inline constexpr pc_use pc_use_of<i_AND> = pc_operands;
template <insn_form F> void op_and(uint32_t opcode) {
    logic_to_destination<F, logic_op::and_op>(opcode);
}

template <> inline constexpr pc_use pc_use_of<i_OR> = pc_operands;
template <insn_form F> void op_or(uint32_t opcode) {
    logic_to_destination<F, logic_op::or_op>(opcode);
}

template <> inline constexpr pc_use pc_use_of<i_EOR> = pc_operands;
template <insn_form F> void op_eor(uint32_t opcode) {
    logic_to_destination<F, logic_op::eor_op>(opcode);
}

template <> inline constexpr pc_use pc_use_of<i_NOT> = pc_operands;
template <insn_form F> void op_not(uint32_t opcode) {
    source_operand<F>(opcode).modify([](uint32_t d) {
        const uint32_t r = ~d;
        logic_flags<F.size>(r);
        return r;
    });
}

// Any mode, including An at word and long size, PC-relative and immediate.
template <> inline constexpr pc_use pc_use_of<i_TST> = pc_operands;
template <insn_form F> void op_tst(uint32_t opcode) {
    logic_flags<F.size>(read_source<F>(opcode));
}

// The flags come from the byte as read; bit 7 is set in what is written back.
template <> inline constexpr pc_use pc_use_of<i_TAS> = pc_operands;
template <insn_form F> void op_tas(uint32_t opcode) {
    const auto dst = source_operand<F>(opcode);
    const uint32_t v = dst.read();
    logic_flags<0>(v);
    dst.write(v | 0x80);
}
