// Shifts and rotates, register and memory forms.
// One closed form per direction and size, worked in 64 bits so that counts up
// to 63 (a register count is taken modulo 64) need no loop and no special
// case for counts at or beyond the operand width: the bits simply run off.
#pragma once

#include <bit>
#include <type_traits>

#include "cpu/ops_common.h"

// The eight directions, in mnemonic order from i_ASR and from i_ASRW.
enum shift_kind : int { sk_asr, sk_asl, sk_lsr, sk_lsl, sk_rol, sk_ror, sk_roxl, sk_roxr };

static_assert(i_ROXR - i_ASR == sk_roxr && i_ROXRW - i_ASRW == sk_roxr);

template <int Size> constexpr int size_bits = int(8 * size_bytes<Size>);

template <int Size> inline int64_t signed_wide(uint32_t v) {
    return int64_t(int32_t(sign_extend<Size>(v)));
}

// Shifts: C is the last bit shifted out and X follows it, except that a zero
// count leaves X alone (C = 0 then, which the formulas give by themselves).
// ASL's V: set when the sign changed at any step, that is when shifting the
// result back does not give the value again (also for counts >= the width,
// where the result is 0 and V says whether the value was).
template <int Kind, int Size> inline uint32_t arithmetic_shift(uint32_t v, uint32_t c) {
    constexpr int n = size_bits<Size>;
    uint32_t r;
    uint8_t carry;
    if constexpr (Kind == sk_asl || Kind == sk_lsl) {
        const uint64_t wide = uint64_t(v) << c;
        r = truncate<Size>(uint32_t(wide));
        carry = uint8_t(wide >> n) & 1;
        if constexpr (Kind == sk_asl)
            flag_v = (signed_wide<Size>(r) >> c) != signed_wide<Size>(v);
        else
            flag_v = 0;
    } else if constexpr (Kind == sk_lsr) {
        r = uint32_t(uint64_t(v) >> c);
        carry = uint8_t((uint64_t(v) << 1) >> c) & 1;
        flag_v = 0;
    } else {
        const int64_t sv = signed_wide<Size>(v);
        r = truncate<Size>(uint32_t(sv >> c));
        carry = uint8_t(int64_t(uint64_t(sv) << 1) >> c) & 1;
        flag_v = 0;
    }
    flag_c = carry;
    flag_x = c ? carry : flag_x;
    return r;
}

// ROL and ROR turn over n bits and never touch X; C is the bit carried
// round last, 0 for a zero count. A rotate of the operand's own width is
// one host instruction (worked in 64 bits it took four, and a move to
// zero-extend the result for N and Z).
template <int Size>
using rotated_type =
    std::conditional_t<Size == 0, uint8_t, std::conditional_t<Size == 1, uint16_t, uint32_t>>;

template <int Kind, int Size> inline uint32_t rotate(uint32_t v, uint32_t c) {
    constexpr int n = size_bits<Size>;
    const int k = int(c & (n - 1));
    uint32_t r;
    if constexpr (Kind == sk_rol) {
        r = std::rotl(rotated_type<Size>(v), k);
        flag_c = uint8_t(r & 1) & (c != 0);
    } else {
        r = std::rotr(rotated_type<Size>(v), k);
        flag_c = msb<Size>(r) & (c != 0);
    }
    flag_v = 0;
    return r;
}

// ROXL and ROXR turn the n + 1 bits X:value, so a count of n + 1 is a full
// turn; with a zero count nothing moves and C takes X.
template <int Kind, int Size, bool Quick> inline uint32_t rotate_extended(uint32_t v, uint32_t c) {
    constexpr int n = size_bits<Size>;
    constexpr uint64_t ring = (uint64_t(1) << (n + 1)) - 1;
    const uint32_t k = Quick ? c : c % (n + 1); // a quick count (1-8) is below n + 1
    const uint64_t w = uint64_t(flag_x) << n | v;
    uint64_t turned;
    if constexpr (Kind == sk_roxl)
        turned = (w << k | w >> (n + 1 - k)) & ring;
    else
        turned = (w >> k | w << (n + 1 - k)) & ring;
    flag_c = flag_x = uint8_t(turned >> n) & 1;
    flag_v = 0;
    return truncate<Size>(uint32_t(turned));
}

// v is the operand at its size, zero-extended; N and Z come from the result.
template <int Kind, int Size, bool Quick> inline uint32_t shift_value(uint32_t v, uint32_t c) {
    uint32_t r;
    if constexpr (Kind <= sk_lsl)
        r = arithmetic_shift<Kind, Size>(v, c);
    else if constexpr (Kind <= sk_ror)
        r = rotate<Kind, Size>(v, c);
    else
        r = rotate_extended<Kind, Size, Quick>(v, c);
    set_nz<Size>(r);
    return r;
}

// Count from the quick field (1-8) or from the register in bits 11-9,
// modulo 64; the shifted register is in bits 2-0.
// Every shift and rotate, on a register or a memory word.
template <int M>
requires(M >= i_ASR && M <= i_ROXRW) inline constexpr pc_use pc_use_of<M> = pc_operands;
#ifdef KESTROVA_X86_ASSEMBLY
// LSL, LSR and ASR of a word or long by a quick count (1 to 8, below the
// width) as the host's shift of the register in memory: its carry is the
// last bit out, the 68000's C and X, V is 0, and N and Z come from the
// register read back. LSL.L #q,Dn 14 -> 9 host instructions; a byte is left
// to the formulas (a host count of 8 on a byte leaves its carry undefined),
// and so is ASL, whose V the host does not give. ROL and ROR too: the host's
// carry is the bit carried round last, and X is left alone.
template <int Kind>
constexpr bool shifts_in_place =
    Kind == sk_lsl || Kind == sk_lsr || Kind == sk_asr || Kind == sk_rol || Kind == sk_ror;

template <int Kind, int Size> inline void shift_in_place(uint32_t &reg, uint32_t c) {
    const uint8_t count = uint8_t(c);
#define KESTROVA_SHIFT(op)                                                                         \
    asm(op "\n\tsetc %[fc]\n\tsetc %[fx]"                                                          \
        : [reg] "+m"(reg), [fc] "=m"(flag_c), [fx] "=m"(flag_x)                                    \
        : [c] "ci"(count))
#define KESTROVA_ROTATE(op)                                                                        \
    asm(op "\n\tsetc %[fc]" : [reg] "+m"(reg), [fc] "=m"(flag_c) : [c] "ci"(count))
    if constexpr (Kind == sk_rol && Size == 1)
        KESTROVA_ROTATE("rolw %b[c], %[reg]");
    else if constexpr (Kind == sk_rol)
        KESTROVA_ROTATE("roll %b[c], %[reg]");
    else if constexpr (Kind == sk_ror && Size == 1)
        KESTROVA_ROTATE("rorw %b[c], %[reg]");
    else if constexpr (Kind == sk_ror)
        KESTROVA_ROTATE("rorl %b[c], %[reg]");
    else if constexpr (Kind == sk_lsl && Size == 1)
        KESTROVA_SHIFT("shlw %b[c], %[reg]");
    else if constexpr (Kind == sk_lsl)
        KESTROVA_SHIFT("shll %b[c], %[reg]");
    else if constexpr (Kind == sk_lsr && Size == 1)
        KESTROVA_SHIFT("shrw %b[c], %[reg]");
    else if constexpr (Kind == sk_lsr)
        KESTROVA_SHIFT("shrl %b[c], %[reg]");
    else if constexpr (Size == 1)
        KESTROVA_SHIFT("sarw %b[c], %[reg]");
    else
        KESTROVA_SHIFT("sarl %b[c], %[reg]");
#undef KESTROVA_SHIFT
#undef KESTROVA_ROTATE
    flag_v = 0;
    set_nz<Size>(reg);
}
#endif

template <insn_form F> void op_shift_register(uint32_t opcode) {
    constexpr bool quick = F.src_mode == ImmQuick;
    uint32_t c;
    if constexpr (quick)
        c = quick_immediate<F>(opcode);
    else
        c = dreg(src_field<F>(opcode)) & 63;
    const int n = dst_field<F>(opcode);
#ifdef KESTROVA_X86_ASSEMBLY
    if constexpr (quick && F.size != 0 && shifts_in_place<F.mnemonic - i_ASR>)
        return shift_in_place<F.mnemonic - i_ASR, F.size>(dreg(n), c);
#endif
    const uint32_t r = shift_value<F.mnemonic - i_ASR, F.size, quick>(truncate<F.size>(dreg(n)), c);
    write_dreg<F.size>(n, r);
}

// A memory word shifted by one: the register form's rules with a count of 1.
template <insn_form F> void op_shift_memory(uint32_t opcode) {
    const auto ea = source_operand<F>(opcode);
    ea.write(shift_value<F.mnemonic - i_ASRW, 1, true>(ea.read(), 1));
}
