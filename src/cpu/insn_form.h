// What a specialised handler knows at compile time: the fixed part of its
// representative's record. Register numbers and in-opcode immediates are read
// from the opcode word at run time, from the positions given here.
#pragma once

#include <cstdint>

#include "cpu/opcode_table.h"
#include "cpu/registers.h"

struct insn_form {
    uint8_t mnemonic;
    uint8_t size; // 0 byte, 1 word, 2 long
    uint8_t src_mode;
    uint8_t dst_mode;
    uint8_t cond;
    uint8_t src_imm_kind;
    int8_t src_pos; // lowest bit of the source's register or immediate field, -1 if none
    int8_t dst_pos;
    // Register numbers fixed at compile time (the specialised forms of the
    // most frequent instructions), -1 when read from the opcode. An
    // in-opcode immediate's field (3 or 8 bits) may be fixed in src_reg
    // too, as the record keeps that immediate in its register number.
    int16_t src_reg = -1;
    int16_t dst_reg = -1;
    // Set only in the run's handlers, once they have found that the form's
    // one memory operand lies in low RAM: its accesses then go straight to
    // RAM, with no check and no call (see checks_low_ram_first).
    bool in_low_ram = false;
    // The same for a source operand found in one bank of buffer memory
    // other than low RAM (the ROM's tables): it is read through the bank's
    // base (see reads_through_base_first).
    bool in_read_base = false;
};

// How an instruction uses the program counter: each family declares it for
// its mnemonics beside its operation (pc_use_of), and the run's handlers are
// chained by it (handlers.h). An instruction whose family declares
// pc_operands alone, and whose modes have no extension words, never looks at
// the PC: chained to, it leaves cpu_regs.pc_host behind.
enum pc_use : uint8_t {
    pc_undeclared = 0,
    pc_operands = 1,      // reads the extension words that its operands' modes describe
    pc_own_words = 2,     // reads words of its own beyond them (a mask, a displacement)
    pc_transfer = 4,      // sets the PC
    pc_exception = 8,     // may take an exception of its own, which stacks the PC
    pc_privileged = 16,   // in user mode, the privilege violation stacks its own address
    pc_signals_loop = 32, // sets a special condition (an SR load, STOP, RESET)
};
constexpr pc_use operator|(pc_use a, pc_use b) {
    return pc_use(uint8_t(a) | uint8_t(b));
}
template <int Mnemonic> inline constexpr pc_use pc_use_of = pc_undeclared;

// Defined in the handler translation units, one explicit instantiation per
// representative opcode: the handler as the run chains to it, and the same
// called with the fetch pointer in cpu_regs.pc_host.
template <insn_form F> void chain(uint32_t raw, uint8_t *pc, const void *table);
template <insn_form F> void handler(uint32_t opcode);

struct handler_entry {
    cpu_handler handler; // nullptr ends the list
    uint32_t opcode;
    chain_handler chain;
};

// Every representative opcode with its handler, in ascending opcode order.
extern const handler_entry handler_list[];

// The handlers specialised on their register numbers (the chained ones;
// each entry's called handler is its opcode's own form's), and the position
// in that list of every opcode that has one (no_handler_number for the
// others).
extern const handler_entry fixed_handler_list[];
extern const uint16_t fixed_handler_numbers[65536];
