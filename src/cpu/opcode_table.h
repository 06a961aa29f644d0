// The instruction description table, the addressing-mode and mnemonic ids, and
// the per-opcode records that the decoder expands from the table.
#pragma once

#include <cstdint>
#include <span>

// ---- addressing modes ----

// clang-format off
enum mode_id : uint8_t {
    Dreg, Areg, Aind, Aipi, Apdi, Ad16, Ad8r, absw, absl, PC16, PC8r, Immd,
    ImmByte, ImmWord, ImmLong, ImmQuick, NoMode, BadMode,
};
// clang-format on

// Four-character names of the modes Dreg .. Immd, as restriction lists use them.
extern const char *const mode_names[12];

// ---- mnemonics ----

// clang-format off
enum mnemonic_id : uint8_t {
    i_ILLEGAL, i_OR, i_AND, i_EOR, i_ORSR, i_ANDSR, i_EORSR, i_SUB, i_SUBA, i_SUBX, i_SBCD,
    i_ADD, i_ADDA, i_ADDX, i_ABCD, i_NEG, i_NEGX, i_NBCD, i_CLR, i_NOT, i_TST, i_BTST,
    i_BCHG, i_BCLR, i_BSET, i_CMP, i_CMPM, i_CMPA, i_MVPRM, i_MVPMR, i_MOVE, i_MOVEA,
    i_MVSR2, i_MV2SR, i_SWAP, i_EXG, i_EXT, i_MVMEL, i_MVMLE, i_TRAP, i_MVR2USP,
    i_MVUSP2R, i_RESET, i_NOP, i_STOP, i_RTE, i_RTD, i_LINK, i_UNLK, i_RTS, i_TRAPV,
    i_RTR, i_JSR, i_JMP, i_BSR, i_Bcc, i_LEA, i_PEA, i_DBcc, i_Scc, i_DIVU, i_DIVS,
    i_MULU, i_MULS, i_ASR, i_ASL, i_LSR, i_LSL, i_ROL, i_ROR, i_ROXL, i_ROXR, i_ASRW,
    i_ASLW, i_LSRW, i_LSLW, i_ROLW, i_RORW, i_ROXLW, i_ROXRW, i_CHK, i_CHK2, i_MOVEC2,
    i_MOVE2C, i_CAS, i_CAS2, i_DIVL, i_MULL, i_BFTST, i_BFEXTU, i_BFCHG, i_BFEXTS,
    i_BFCLR, i_BFFFO, i_BFSET, i_BFINS, i_PACK, i_UNPK, i_TAS, i_BKPT, i_CALLM, i_RTM,
    i_TRAPcc, i_MOVES, i_FPP, i_FDBcc, i_FScc, i_FTRAPcc, i_FBcc, i_FSAVE, i_FRESTORE,
    i_MMUOP,
};
// clang-format on

struct mnemonic_name {
    int id;
    const char *name;
};

// Rows {id, name}, ended by a row with an empty name.
extern const mnemonic_name mnemonic_names[];

// ---- description entries ----

enum flag_set_code : uint8_t {
    fs_computed,
    fs_unchanged,
    fs_cleared,
    fs_set,
    fs_undefined,
    fs_unlisted,
    fs_jump
};
enum flag_read_code : uint8_t { fr_read, fr_unread, fr_condition, fr_unlisted, fr_jump };

struct insn_desc {
    uint16_t bits;        // fixed bits (meaningful where mask is 1)
    uint8_t var_count;    // variable bits
    char fields[16];      // field letter of each variable bit, most significant first
    uint16_t mask;        // 1 for each fixed bit
    uint8_t priv;         // privilege class 0, 1 or 2
    uint8_t flag_set[5];  // X N Z V C
    uint8_t flag_read[5]; // X N Z V C
    const char *text;
};

constexpr int insn_desc_count = 124;
extern const insn_desc insn_desc_table[insn_desc_count];

// ---- per-opcode records ----

struct opcode_info {
    uint32_t mnemonic : 8;
    uint32_t cond : 4;
    uint32_t priv : 2;
    uint32_t size : 2;
    uint32_t src_mode : 5;
    uint32_t src_imm_kind : 3;
    uint32_t dst_mode : 5;
    uint32_t has_src : 1;
    uint32_t has_dst : 1;
    uint8_t flags_written;
    uint8_t flags_read;
    uint8_t dst_reg;
    uint8_t src_reg;
    int8_t dst_pos;
    int8_t src_pos;
    int32_t representative;
};

// Kinds of in-opcode immediates (src_imm_kind).
enum : uint8_t {
    imm_reg_field,
    imm_signed8,
    imm_unsigned4,
    imm_quick8,
    imm_unsigned3,
    imm_unsigned6
};

extern opcode_info *opcode_info_table;

// ---- opcode_data.cpp: the decoder's output, derived at build time ----

// The records of all 65,536 opcode words, as the decoder expands and merges
// them (opcode_info_table points here once the CPU tables are built).
extern opcode_info built_opcode_info[65536];

// Position of every opcode's handler in handler_list; no_handler_number for
// the words the table leaves without an instruction.
constexpr uint16_t no_handler_number = 0xFFFF;
extern const uint16_t handler_numbers[65536];

// ---- decoder.cpp ----

// Opcodes that two entries of the description table produced in the last
// build_opcode_info, each also named on stderr; the later entry wins at run
// time, and the build refuses the table.
extern int opcode_double_matches;

// Expands a description table (the built-in one unless a test gives its own)
// into opcode_info_table.
void build_opcode_info(std::span<const insn_desc> table = insn_desc_table);
void merge_opcode_info();
