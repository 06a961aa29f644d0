// Data movement: MOVE, MOVEA, MOVEQ, MOVEM, MOVEP, LEA, PEA, EXG, SWAP, EXT, CLR.
// One template per family; the form fixes size and modes, the opcode gives
// the register numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "cpu/movem_transfers.h"
#include "cpu/ops_common.h"

template <> inline constexpr pc_use pc_use_of<i_MOVE> = pc_operands;
template <> inline constexpr pc_use pc_use_of<i_MOVEA> = pc_operands;
// MOVE and MOVEQ (MOVE.L #i,Dr): MOVE reads only its source.
// A byte or word is moved as the sign extension that N and Z need anyway:
// one register serves both, and the compiler can sign-extend as it loads
// (MOVE.W Dn,Dn one host instruction less). Memory and the devices are
// given the value at its size, which costs nothing where only its low bits
// are stored.
template <insn_form F> void op_move(uint32_t opcode) {
    const uint32_t v = uint32_t(nz_of<F.size>(read_source<F>(opcode)));
    const auto dst = destination_operand<F>(opcode);
    logic_flags<F.size>(v);
    if constexpr (F.dst_mode == Dreg)
        dst.write(v);
    else
        dst.write(truncate<F.size>(v));
}

template <insn_form F> void op_movea(uint32_t opcode) {
    const uint32_t v = sign_extend<F.size>(read_source<F>(opcode));
    areg(dst_field<F>(opcode)) = v;
}

// ---- MOVEM ----

// Stores the registers selected by one mask byte at increasing addresses;
// `first` is the register-file index of bit 0 (D0 or A0).
template <int Size> inline uint32_t movem_store_up(uint32_t bits, int first, uint32_t addr) {
    while (bits) {
        mem_write<Size>(addr, cpu_regs.r[first + movem_low_bit[bits]]);
        addr += size_bytes<Size>;
        bits = uint32_t(movem_clear_low[bits]);
    }
    return addr;
}

// -(An): bit 0 of the byte is the highest register (A7 or D7), and each
// store goes below the previous one.
template <int Size> inline uint32_t movem_store_down(uint32_t bits, int first, uint32_t addr) {
    while (bits) {
        addr -= size_bytes<Size>;
        mem_write<Size>(addr, cpu_regs.r[first + movem_low_bit_rev[bits]]);
        bits = uint32_t(movem_clear_low[bits]);
    }
    return addr;
}

// Word loads are sign-extended into data registers as well.
template <int Size> inline uint32_t movem_load_up(uint32_t bits, int first, uint32_t addr) {
    while (bits) {
        cpu_regs.r[first + movem_low_bit[bits]] = sign_extend<Size>(mem_read<Size>(addr));
        addr += size_bytes<Size>;
        bits = uint32_t(movem_clear_low[bits]);
    }
    return addr;
}

// Set bits of a byte, without the library call a portable popcount becomes.
inline constexpr auto bits_set_in_byte = [] {
    std::array<uint8_t, 256> t{};
    for (int b = 1; b < 256; b++)
        t[b] = uint8_t(t[b >> 1] + (b & 1));
    return t;
}();

template <int Size> inline uint32_t movem_bytes(uint32_t mask) {
    return uint32_t(bits_set_in_byte[mask & 0xFF] + bits_set_in_byte[mask >> 8]) * size_bytes<Size>;
}

// The same transfers straight through a host pointer, when every address
// lies in low RAM or in one bank of buffer memory: one call of the runs for
// the mask's two bytes, with no count of its registers first. Inside low
// RAM they need no count at all: 16 registers fill at most movem_window
// bytes, which lie in low RAM from any address below low_ram.window_start.
template <int Size>
[[gnu::always_inline]] inline uint8_t *movem_store_at(uint32_t mask, uint8_t *p) {
    return movem_store_up_runs[Size - 1][mask & 0xFF](p, mask >> 8);
}
template <int Size>
[[gnu::always_inline]] inline uint8_t *movem_store_down_at(uint32_t mask, uint8_t *p) {
    return movem_store_down_runs[Size - 1][mask & 0xFF](p, mask >> 8);
}
template <int Size>
[[gnu::always_inline]] inline const uint8_t *movem_load_at(uint32_t mask, const uint8_t *p) {
    return movem_load_up_runs[Size - 1][mask & 0xFF](p, mask >> 8);
}

// Any other transfer: through a bank's base when it lies in one bank, or
// access by access. The mask word comes before the address's own extension words.
// With -(An), An is written only at the end, so a stored An is its old value.
template <insn_form F>
[[gnu::noinline]] void movem_to_memory_anywhere(uint32_t mask, int reg, uint32_t start) {
    if (mask == 0) return;
    const uint32_t bytes = movem_bytes<F.size>(mask);
    if constexpr (F.dst_mode == Apdi) {
        const uint32_t top = start;
        if (uint8_t *p = direct_write_span(top - bytes, bytes)) {
            movem_store_down_at<F.size>(mask, p + bytes);
            areg(reg) = top - bytes;
            return;
        }
        uint32_t addr = movem_store_down<F.size>(mask & 0xFF, 8, top);
        addr = movem_store_down<F.size>(mask >> 8, 0, addr);
        areg(reg) = addr;
    } else {
        if (uint8_t *p = direct_write_span(start, bytes)) {
            movem_store_at<F.size>(mask, p);
            return;
        }
        const uint32_t addr = movem_store_up<F.size>(mask & 0xFF, 0, start);
        movem_store_up<F.size>(mask >> 8, 8, addr);
    }
}

// The register mask is a word of MOVEM's own, before the operand's.
template <> inline constexpr pc_use pc_use_of<i_MVMLE> = pc_own_words | pc_operands;
template <> inline constexpr pc_use pc_use_of<i_MVMEL> = pc_own_words | pc_operands;
template <insn_form F> [[gnu::always_inline]] inline void op_movem_to_memory(uint32_t opcode) {
    const uint32_t mask = fetch_word();
    const int reg = dst_field<F>(opcode);
    if constexpr (F.dst_mode == Apdi) {
        const uint32_t top = areg(reg);
        if (F.in_low_ram || __builtin_expect(top - movem_window < low_ram.window_start, 1)) {
            uint8_t *const end = low_ram_host(top);
            areg(reg) = top - uint32_t(end - movem_store_down_at<F.size>(mask, end));
            return;
        }
        movem_to_memory_anywhere<F>(mask, reg, top);
    } else {
        const uint32_t start = ea_address<F.dst_mode, F.size>(reg);
        if (F.in_low_ram || __builtin_expect(start < low_ram.window_start, 1)) {
            movem_store_at<F.size>(mask, low_ram_host(start));
            return;
        }
        movem_to_memory_anywhere<F>(mask, reg, start);
    }
}

// With (An)+, the final address replaces whatever the transfer loaded into An.
template <insn_form F>
[[gnu::noinline]] void movem_to_registers_anywhere(uint32_t mask, int reg, uint32_t start) {
    const uint32_t bytes = movem_bytes<F.size>(mask);
    if (const uint8_t *p = mask ? direct_read_span(start, bytes) : nullptr) {
        movem_load_at<F.size>(mask, p);
    } else {
        const uint32_t addr = movem_load_up<F.size>(mask & 0xFF, 0, start);
        movem_load_up<F.size>(mask >> 8, 8, addr);
    }
    if constexpr (F.dst_mode == Aipi) areg(reg) = start + bytes;
}

template <insn_form F> [[gnu::always_inline]] inline void op_movem_to_registers(uint32_t opcode) {
    const uint32_t mask = fetch_word();
    const int reg = dst_field<F>(opcode);
    const uint32_t start = F.dst_mode == Aipi ? areg(reg) : ea_address<F.dst_mode, F.size>(reg);
    if (F.in_low_ram || __builtin_expect(start < low_ram.window_start, 1)) {
        const uint8_t *const p = low_ram_host(start);
        const uint32_t bytes = uint32_t(movem_load_at<F.size>(mask, p) - p);
        if constexpr (F.dst_mode == Aipi) areg(reg) = start + bytes;
        return;
    }
    movem_to_registers_anywhere<F>(mask, reg, start);
}

// True when the whole transfer lies in low RAM, found from the registers and
// the words at pc (the mask, then the operand's): the run's handler then
// runs the form in_low_ram.
template <insn_form F> inline bool movem_fits_low_ram(uint32_t opcode, const uint8_t *pc) {
    const int reg = dst_field<F>(opcode);
    if constexpr (F.dst_mode == Apdi)
        return areg(reg) - movem_window < low_ram.window_start;
    else
        return address_at<F.dst_mode, F.size>(reg, pc + 2) < low_ram.window_start;
}

// MOVEM to -(An) and from (An)+ in low RAM, with An not in the list (a
// function's entry and exit): the runs of the mask's two bytes move An by
// their own bytes and end the instruction themselves (see
// movem_store_down_chains). With An in the list the order of the 68000
// matters (the old An stored, the final address over the loaded one): that
// goes the way of every other MOVEM.
template <insn_form F> constexpr bool movem_chains_its_runs() {
    return (F.mnemonic == i_MVMLE && F.dst_mode == Apdi) ||
           (F.mnemonic == i_MVMEL && F.dst_mode == Aipi);
}

template <insn_form F> inline bool movem_list_leaves_base(uint32_t opcode, const uint8_t *pc) {
    const int reg = dst_field<F>(opcode);
    // An is register 8 + n: bit 8 + n going up, bit 7 - n with -(An).
    const int bit = F.dst_mode == Apdi ? 7 - reg : 8 + reg;
    return (instruction_word_at(pc) >> bit & 1) == 0;
}

template <insn_form F>
[[gnu::always_inline]] inline void movem_chained(uint32_t opcode, uint8_t *pc, const void *table) {
    const uint32_t raw_mask = uint32_t(raw_opcode_at(pc));
    const uint32_t low_byte = opcode_of_raw(raw_mask) & 0xFF;
    uint32_t *const an = &areg(dst_field<F>(opcode));
    if constexpr (F.dst_mode == Apdi)
        movem_store_down_chains[F.size - 1][low_byte](raw_mask, pc + 2, table, low_ram_host(*an),
                                                      an);
    else
        movem_load_up_chains[F.size - 1][low_byte](raw_mask, pc + 2, table, low_ram_host(*an), an);
}

// ---- MOVEP: every other byte, for peripherals on one half of the data bus ----

// MOVEP's displacement is a word of its own: its mode names only (An).
template <> inline constexpr pc_use pc_use_of<i_MVPMR> = pc_own_words;
template <> inline constexpr pc_use pc_use_of<i_MVPRM> = pc_own_words;
template <insn_form F> void op_movep_to_register(uint32_t opcode) {
    const uint32_t addr = ea_address<Ad16, F.size>(src_field<F>(opcode));
    const int dn = dst_field<F>(opcode);
    if constexpr (F.size == 1) {
        const uint32_t v = read_byte(addr) << 8 | read_byte(addr + 2);
        write_dreg<1>(dn, v);
    } else {
        dreg(dn) = read_byte(addr) << 24 | read_byte(addr + 2) << 16 | read_byte(addr + 4) << 8 |
                   read_byte(addr + 6);
    }
}

template <insn_form F> void op_movep_to_memory(uint32_t opcode) {
    const uint32_t v = dreg(src_field<F>(opcode));
    const uint32_t addr = ea_address<Ad16, F.size>(dst_field<F>(opcode));
    if constexpr (F.size == 1) {
        write_byte(addr, v >> 8);
        write_byte(addr + 2, v & 0xFF);
    } else {
        write_byte(addr, v >> 24);
        write_byte(addr + 2, (v >> 16) & 0xFF);
        write_byte(addr + 4, (v >> 8) & 0xFF);
        write_byte(addr + 6, v & 0xFF);
    }
}

// ---- addresses ----

template <> inline constexpr pc_use pc_use_of<i_LEA> = pc_operands;
template <insn_form F> void op_lea(uint32_t opcode) {
    const uint32_t addr = ea_address<F.src_mode, 2>(src_field<F>(opcode));
    areg(dst_field<F>(opcode)) = addr;
}

// The address is complete before A7 moves, so PEA (d16,A7) uses the old A7.
template <> inline constexpr pc_use pc_use_of<i_PEA> = pc_operands;
template <insn_form F> void op_pea(uint32_t opcode) {
    const uint32_t addr = ea_address<F.src_mode, 2>(src_field<F>(opcode));
    const uint32_t sp = areg(7) - 4;
    areg(7) = sp;
    mem_write<2, F.in_low_ram>(sp, addr);
}

// The push lies in low RAM.
inline bool push_fits_low_ram() {
    return cpu_regs.r[15] - 4 < low_ram.long_access;
}

// ---- registers ----

template <int Mode> constexpr int register_base = Mode == Areg ? 8 : 0;

template <> inline constexpr pc_use pc_use_of<i_EXG> = pc_operands;
template <insn_form F> void op_exg(uint32_t opcode) {
    uint32_t &x = cpu_regs.r[register_base<F.src_mode> + src_field<F>(opcode)];
    uint32_t &y = cpu_regs.r[register_base<F.dst_mode> + dst_field<F>(opcode)];
    const uint32_t t = x;
    x = y;
    y = t;
}

template <> inline constexpr pc_use pc_use_of<i_SWAP> = pc_operands;
template <insn_form F> void op_swap(uint32_t opcode) {
    uint32_t &dn = dreg(src_field<F>(opcode));
    const uint32_t v = dn >> 16 | dn << 16;
    logic_flags<2>(v);
    dn = v;
}

// The record's size is the size of the result for EXT.W and EXT.L; EXT.B
// (a 68020 form) is recorded as byte but extends the byte to a long.
template <> inline constexpr pc_use pc_use_of<i_EXT> = pc_operands;
template <insn_form F> void op_ext(uint32_t opcode) {
    const int n = src_field<F>(opcode);
    if constexpr (F.size == 1) {
        // v is the byte extended to 32 bits: as a long it has the word's N
        // and Z, and needs no second sign extension for them.
        const uint32_t v = sign_extend<0>(dreg(n));
        logic_flags<2>(v);
        write_dreg<1>(n, v);
    } else {
        const uint32_t v = F.size == 0 ? sign_extend<0>(dreg(n)) : sign_extend<1>(dreg(n));
        logic_flags<2>(v);
        dreg(n) = v;
    }
}

// CLR writes without reading first.
template <> inline constexpr pc_use pc_use_of<i_CLR> = pc_operands;
template <insn_form F> void op_clr(uint32_t opcode) {
    const auto dst = source_operand<F>(opcode);
    // N, Z, V, C = 0, 1, 0, 0.
    condition_codes.nz = 0;
    clear_v_c();
    dst.write(0);
}
