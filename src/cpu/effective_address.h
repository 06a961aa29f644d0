// Operand access for the specialised handlers, in three layers that the
// compiler folds per handler: the operand (read or write at mode M, size S),
// the register / memory / immediate provider, and the memory accessors.
// There is no run-time mode decoder: every branch on the mode is constexpr.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cpu/alu.h"
#include "cpu/insn_form.h"
#include "cpu/registers.h"
#include "memory/memory.h"

constexpr bool is_memory_mode(int mode) {
    return mode >= Aind && mode <= PC8r;
}

// Register number (or 3-bit field) at bit Pos of the opcode; 0 when there is none.
template <int Pos> inline int field_at(uint32_t opcode) {
    if constexpr (Pos < 0)
        return 0;
    else
        return int(opcode >> Pos) & 7;
}

// The source's and the destination's register numbers: fixed in the forms
// specialised on them, else read from the opcode.
template <insn_form F> inline int src_field(uint32_t opcode) {
    if constexpr (F.src_reg >= 0)
        return F.src_reg;
    else
        return field_at<F.src_pos>(opcode);
}
template <insn_form F> inline int dst_field(uint32_t opcode) {
    if constexpr (F.dst_reg >= 0)
        return F.dst_reg;
    else
        return field_at<F.dst_pos>(opcode);
}

// ---- memory at an operation size ----

// InLowRam: the address is known to lie in low RAM (below low_ram_end<Size>).
template <int Size, bool InLowRam = false> inline uint32_t mem_read(uint32_t addr) {
    if constexpr (InLowRam)
        return load_big_endian<size_bytes<Size>>(low_ram_host(addr));
    else if constexpr (Size == 0)
        return read_byte(addr);
    else if constexpr (Size == 1)
        return read_word(addr);
    else
        return read_long(addr);
}

template <int Size, bool InLowRam = false> inline void mem_write(uint32_t addr, uint32_t v) {
    if constexpr (InLowRam)
        store_big_endian<size_bytes<Size>>(low_ram_host(addr), v);
    else if constexpr (Size == 0)
        write_byte(addr, v);
    else if constexpr (Size == 1)
        write_word(addr, v);
    else
        write_long(addr, v);
}

// ---- registers ----

// A byte or word result replaces only the low bits of a data register: on a
// little-endian host, its first bytes.
template <int Size> inline void write_dreg(int n, uint32_t v) {
    if constexpr (Size == 2) {
        cpu_regs.r[n] = v;
    } else if constexpr (std::endian::native == std::endian::little) {
        const std::conditional_t<Size == 0, uint8_t, uint16_t> low(v);
        std::memcpy(&cpu_regs.r[n], &low, sizeof low);
    } else {
        cpu_regs.r[n] = (cpu_regs.r[n] & ~size_mask<Size>) | (v & size_mask<Size>);
    }
}

// (An)+ and -(An) step: a byte on A7 moves by 2 to keep the stack word aligned.
template <int Size> inline uint32_t an_step(int n) {
    if constexpr (Size == 0)
        return n == 7 ? 2 : 1;
    else
        return size_bytes<Size>;
}

// ---- immediates in extension words ----

template <int Size> inline uint32_t fetch_immediate() {
    if constexpr (Size == 0)
        return fetch_word() & 0xFF;
    else if constexpr (Size == 1)
        return fetch_word();
    else
        return fetch_long();
}

// ---- effective addresses ----

// Brief extension word: index register 15-12, index size 11, displacement 7-0.
// Bits 10-8 (scale, full format) are ignored.
inline uint32_t indexed_address(uint32_t base) {
    const uint32_t ext = fetch_word();
    const uint32_t xn = cpu_regs.r[ext >> 12];
    const uint32_t index = (ext & 0x800) ? xn : uint32_t(int32_t(int16_t(xn)));
    return base + uint32_t(int32_t(int8_t(ext))) + index;
}

// Address of a memory operand, with the register side effect of (An)+ / -(An).
template <int Mode, int Size> inline uint32_t ea_address(int reg) {
    static_assert(is_memory_mode(Mode));
    if constexpr (Mode == Aind) {
        return areg(reg);
    } else if constexpr (Mode == Aipi) {
        const uint32_t a = areg(reg);
        areg(reg) = a + an_step<Size>(reg);
        return a;
    } else if constexpr (Mode == Apdi) {
        return areg(reg) -= an_step<Size>(reg);
    } else if constexpr (Mode == Ad16) {
        const uint32_t base = areg(reg);
        return base + uint32_t(int32_t(int16_t(fetch_word())));
    } else if constexpr (Mode == Ad8r) {
        return indexed_address(areg(reg));
    } else if constexpr (Mode == absw) {
        return uint32_t(int32_t(int16_t(fetch_word())));
    } else if constexpr (Mode == absl) {
        return fetch_long();
    } else if constexpr (Mode == PC16) {
        const uint32_t pc = current_pc(); // address of the extension word
        return pc + uint32_t(int32_t(int16_t(fetch_word())));
    } else {
        return indexed_address(current_pc());
    }
}

// ---- an operand's address found ahead, without taking anything ----

// Bytes of extension words that mode Mode takes at operation size Size.
template <int Mode, int Size>
constexpr uint32_t extension_bytes = Mode == absl || Mode == ImmLong || (Mode == Immd && Size == 2)
                                         ? 4
                                     : Mode == Ad16 || Mode == Ad8r || Mode == absw || Mode == PC16
                                             || Mode == PC8r || Mode == Immd || Mode == ImmByte
                                             || Mode == ImmWord
                                         ? 2
                                         : 0;

// The address ea_address<Mode, Size>(reg) would give with its extension
// words at ext: nothing is fetched and An does not move.
template <int Mode, int Size> inline uint32_t address_at(int reg, const uint8_t *ext) {
    static_assert(is_memory_mode(Mode));
    if constexpr (Mode == Aind || Mode == Aipi) {
        return areg(reg);
    } else if constexpr (Mode == Apdi) {
        return areg(reg) - an_step<Size>(reg);
    } else if constexpr (Mode == Ad16 || Mode == PC16) {
        const uint32_t base = Mode == Ad16 ? areg(reg) : pc_at(ext);
        return base + uint32_t(int32_t(int16_t(instruction_word_at(ext))));
    } else if constexpr (Mode == Ad8r || Mode == PC8r) {
        const uint32_t ext_word = instruction_word_at(ext);
        const uint32_t xn = cpu_regs.r[ext_word >> 12];
        const uint32_t index = (ext_word & 0x800) ? xn : uint32_t(int32_t(int16_t(xn)));
        const uint32_t base = Mode == Ad8r ? areg(reg) : pc_at(ext);
        return base + uint32_t(int32_t(int8_t(ext_word))) + index;
    } else if constexpr (Mode == absw) {
        return uint32_t(int32_t(int16_t(instruction_word_at(ext))));
    } else {
        return instruction_long_at(ext);
    }
}

// Where an access of Size bytes from an address below it stays in low RAM.
template <int Size> inline uint32_t low_ram_end() {
    if constexpr (Size == 0)
        return low_ram.byte_access;
    else if constexpr (Size == 1)
        return low_ram.word_access;
    else
        return low_ram.long_access;
}

// An operand located once (extension words taken, side effects applied),
// then read and / or written at the same place. InLowRam: its place is
// known to lie in low RAM, reached with no check.
template <int Mode, int Size, bool InLowRam = false, bool InReadBase = false> struct operand {
    int reg;
    uint32_t addr_or_value;

    explicit operand(int r) : reg(r), addr_or_value(0) {
        if constexpr (is_memory_mode(Mode))
            addr_or_value = ea_address<Mode, Size>(r);
        else if constexpr (Mode == Immd)
            addr_or_value = fetch_immediate<Size>();
        else if constexpr (Mode == ImmByte)
            addr_or_value = fetch_immediate<0>();
        else if constexpr (Mode == ImmWord)
            addr_or_value = fetch_immediate<1>();
        else if constexpr (Mode == ImmLong)
            addr_or_value = fetch_immediate<2>();
    }

    uint32_t address() const {
        static_assert(is_memory_mode(Mode));
        return addr_or_value;
    }

    // The value at the operation size, zero-extended.
    uint32_t read() const {
        if constexpr (Mode == Dreg)
            return truncate<Size>(dreg(reg));
        else if constexpr (Mode == Areg)
            return truncate<Size>(areg(reg));
        else if constexpr (is_memory_mode(Mode) && InLowRam)
            return load_big_endian<size_bytes<Size>>(low_ram_host(addr_or_value));
        else if constexpr (is_memory_mode(Mode) && InReadBase)
            return load_big_endian_from_base<size_bytes<Size>>(
                read_host(bank_read_base[addr_or_value >> 16], addr_or_value));
        else if constexpr (is_memory_mode(Mode))
            return mem_read<Size>(addr_or_value);
        else
            return addr_or_value;
    }

    // Data registers keep their upper bits; an address register takes the
    // value whole (callers sign-extend word sources first).
    void write(uint32_t v) const {
        if constexpr (Mode == Dreg)
            write_dreg<Size>(reg, v);
        else if constexpr (Mode == Areg)
            areg(reg) = v;
        else if constexpr (is_memory_mode(Mode) && InLowRam)
            store_big_endian<size_bytes<Size>>(low_ram_host(addr_or_value), v);
        else if constexpr (is_memory_mode(Mode))
            mem_write<Size>(addr_or_value, v);
        else
            static_assert(Mode == Dreg, "immediates cannot be written");
    }

    // Reads the value and writes back what modify makes of it. In one bank
    // of buffer memory read and written inline, both go through one host
    // pointer, so that the inline way calls nothing.
    template <typename Modify> void modify(Modify &&modify_value) const {
        if constexpr (is_memory_mode(Mode) && InLowRam) {
            uint8_t *const p = low_ram_host(addr_or_value);
            store_big_endian<size_bytes<Size>>(p,
                                               modify_value(load_big_endian<size_bytes<Size>>(p)));
            return;
        } else if constexpr (is_memory_mode(Mode)) {
            if (uint8_t *p = direct_modify_span(addr_or_value, size_bytes<Size>)) {
                store_big_endian<size_bytes<Size>>(
                    p, modify_value(load_big_endian<size_bytes<Size>>(p)));
                return;
            }
        }
        write(modify_value(read()));
    }
};

// ---- in-opcode immediates ----

constexpr uint32_t quick_values[8] = {8, 1, 2, 3, 4, 5, 6, 7};

// Value of an ImmQuick source operand by the field it came from: a constant
// where the form fixes the field.
template <insn_form F> inline uint32_t quick_immediate(uint32_t opcode) {
    if constexpr (F.src_reg >= 0) {
        static_assert(F.src_imm_kind == imm_signed8 || F.src_imm_kind == imm_quick8 ||
                          F.src_imm_kind == imm_unsigned3,
                      "only 3- and 8-bit immediate fields are fixed");
        if constexpr (F.src_imm_kind == imm_signed8)
            return uint32_t(int32_t(int8_t(F.src_reg)));
        else if constexpr (F.src_imm_kind == imm_quick8)
            return quick_values[F.src_reg & 7];
        else
            return uint32_t(F.src_reg & 7);
    } else if constexpr (F.src_imm_kind == imm_signed8) {
        return uint32_t(int32_t(int8_t(opcode >> F.src_pos)));
    } else if constexpr (F.src_imm_kind == imm_quick8) {
        return quick_values[(opcode >> F.src_pos) & 7];
    } else if constexpr (F.src_imm_kind == imm_unsigned4) {
        return (opcode >> F.src_pos) & 0xF;
    } else if constexpr (F.src_imm_kind == imm_unsigned6) {
        return (opcode >> F.src_pos) & 0x3F;
    } else {
        return (opcode >> F.src_pos) & 7;
    }
}

// Where form F's source is read: through its bank's base, which only a
// source can be, or else in low RAM with the rest.
template <insn_form F> constexpr bool reads_low_ram = F.in_low_ram && !F.in_read_base;

// The source operand of form F, read completely (first, as the 68000 does).
template <insn_form F> inline uint32_t read_source(uint32_t opcode) {
    if constexpr (F.src_mode == ImmQuick)
        return truncate<F.size>(quick_immediate<F>(opcode));
    else
        return operand<F.src_mode, F.size, reads_low_ram<F>, F.in_read_base>(src_field<F>(opcode))
            .read();
}

template <insn_form F>
inline operand<F.src_mode, F.size, F.in_low_ram> source_operand(uint32_t opcode) {
    return operand<F.src_mode, F.size, F.in_low_ram>(src_field<F>(opcode));
}

template <insn_form F>
inline operand<F.dst_mode, F.size, F.in_low_ram> destination_operand(uint32_t opcode) {
    return operand<F.dst_mode, F.size, F.in_low_ram>(dst_field<F>(opcode));
}

// For a form whose one memory operand is its source: true when it lies in
// one bank of buffer memory read through its base.
template <insn_form F> inline bool memory_source_in_read_base(uint32_t opcode, const uint8_t *pc) {
    const uint32_t addr = address_at<F.src_mode, F.size>(src_field<F>(opcode), pc);
    return bank_read_base[addr >> 16] != 0 && in_one_bank(addr, size_bytes<F.size>);
}

// For MOVE from memory to memory: true when the destination lies in low
// RAM, at its address after the source has moved its An. (An (An)+ or -(An)
// source whose An is also the destination's, in its mode or as its index:
// such a pair goes the long way.)
template <insn_form F>
inline bool destination_after_source_in_low_ram(uint32_t opcode, const uint8_t *pc) {
    const int rs = src_field<F>(opcode), rd = dst_field<F>(opcode);
    const uint8_t *const dst_ext = pc + extension_bytes<F.src_mode, F.size>;
    if constexpr (F.src_mode == Aipi || F.src_mode == Apdi) {
        if constexpr (F.dst_mode == Ad8r)
            if (int(instruction_word_at(dst_ext) >> 12) == 8 + rs) return false;
        if constexpr (F.dst_mode <= Ad8r)
            if (rd == rs) return false;
    }
    return address_at<F.dst_mode, F.size>(rd, dst_ext) < low_ram_end<F.size>();
}

// For a form whose one memory operand is its source or its destination:
// true when that operand lies in low RAM, found before anything is taken.
template <insn_form F> inline bool memory_operand_in_low_ram(uint32_t opcode, const uint8_t *pc) {
    if constexpr (is_memory_mode(F.src_mode))
        return address_at<F.src_mode, F.size>(src_field<F>(opcode), pc) < low_ram_end<F.size>();
    else
        return address_at<F.dst_mode, F.size>(dst_field<F>(opcode),
                                              pc + extension_bytes<F.src_mode, F.size>) <
               low_ram_end<F.size>();
}
