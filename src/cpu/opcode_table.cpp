// The built-in instruction description table and the mnemonic names. Each
// entry is written as its bit pattern (most significant bit first, grouped by
// four: 0 and 1 fixed bits, a letter a variable bit of that field); the pattern
// is turned into fixed bits, mask and field letters at compile time.
#include "cpu/opcode_table.h"

#include <cstddef>

// Supplies the constant data that 68000 opcode decoding starts from: mode names, mnemonic names,
// and one description row per instruction form. Each row is a call to desc, which walks the bit
// pattern and passes the flag letters to set_code and read_code. The operand text is stored
// unparsed, and build_opcode_info takes the finished table as its default input. These helpers run
// during compilation, so a malformed pattern or flag letter stops the build. Order and position
// carry meaning: mode_names is indexed by mode_id, and the mnemonic list ends at the empty name,
// because id 0 also belongs to ILLEGAL.
const char *const mode_names[12] = {"Dreg", "Areg", "Aind", "Aipi", "Apdi", "Ad16",
                                    "Ad8r", "absw", "absl", "PC16", "PC8r", "Immd"};

// clang-format off
const mnemonic_name mnemonic_names[] = {
    {0, "ILLEGAL"},
    {1, "OR"},
    {2, "AND"},
    {3, "EOR"},
    {4, "ORSR"},
    {5, "ANDSR"},
    {6, "EORSR"},
    {7, "SUB"},
    {8, "SUBA"},
    {9, "SUBX"},
    {10, "SBCD"},
    {11, "ADD"},
    {12, "ADDA"},
    {13, "ADDX"},
    {14, "ABCD"},
    {15, "NEG"},
    {16, "NEGX"},
    {17, "NBCD"},
    {18, "CLR"},
    {19, "NOT"},
    {20, "TST"},
    {21, "BTST"},
    {22, "BCHG"},
    {23, "BCLR"},
    {24, "BSET"},
    {25, "CMP"},
    {26, "CMPM"},
    {27, "CMPA"},
    {28, "MVPRM"},
    {29, "MVPMR"},
    {30, "MOVE"},
    {31, "MOVEA"},
    {32, "MVSR2"},
    {33, "MV2SR"},
    {34, "SWAP"},
    {35, "EXG"},
    {36, "EXT"},
    {37, "MVMEL"},
    {38, "MVMLE"},
    {39, "TRAP"},
    {40, "MVR2USP"},
    {41, "MVUSP2R"},
    {42, "RESET"},
    {43, "NOP"},
    {44, "STOP"},
    {45, "RTE"},
    {46, "RTD"},
    {47, "LINK"},
    {48, "UNLK"},
    {49, "RTS"},
    {50, "TRAPV"},
    {51, "RTR"},
    {52, "JSR"},
    {53, "JMP"},
    {54, "BSR"},
    {55, "Bcc"},
    {56, "LEA"},
    {57, "PEA"},
    {58, "DBcc"},
    {59, "Scc"},
    {60, "DIVU"},
    {61, "DIVS"},
    {62, "MULU"},
    {63, "MULS"},
    {64, "ASR"},
    {65, "ASL"},
    {66, "LSR"},
    {67, "LSL"},
    {68, "ROL"},
    {69, "ROR"},
    {70, "ROXL"},
    {71, "ROXR"},
    {72, "ASRW"},
    {73, "ASLW"},
    {74, "LSRW"},
    {75, "LSLW"},
    {76, "ROLW"},
    {77, "RORW"},
    {78, "ROXLW"},
    {79, "ROXRW"},
    {80, "CHK"},
    {81, "CHK2"},
    {82, "MOVEC2"},
    {83, "MOVE2C"},
    {84, "CAS"},
    {85, "CAS2"},
    {86, "DIVL"},
    {87, "MULL"},
    {88, "BFTST"},
    {89, "BFEXTU"},
    {90, "BFCHG"},
    {91, "BFEXTS"},
    {92, "BFCLR"},
    {93, "BFFFO"},
    {94, "BFSET"},
    {95, "BFINS"},
    {96, "PACK"},
    {97, "UNPK"},
    {98, "TAS"},
    {99, "BKPT"},
    {100, "CALLM"},
    {101, "RTM"},
    {102, "TRAPcc"},
    {103, "MOVES"},
    {104, "FPP"},
    {105, "FDBcc"},
    {106, "FScc"},
    {107, "FTRAPcc"},
    {108, "FBcc"},
    {108, "FBcc"},  // a second row of the same name
    {109, "FSAVE"},
    {110, "FRESTORE"},
    {111, "MMUOP"},
    {0, ""},
};
// clang-format on

namespace {

// Translates one letter of a row's first flag string, which says what the instruction does to a
// flag. The letters '-', '?' and 'j' also exist in read_code, but 'w', '0', '1' and 'u' do not, so
// swapping the two strings of a row is caught only when one of the differing letters appears. A
// new letter needs a case here and a value in flag_set_code.
consteval uint8_t set_code(char c) {
    switch (c) {
    // The new value depends on the operands or the result. In "-ww00", used by MOVE.B, N and Z are
    // computed, X keeps its value, and V and C become 0.
    case 'w': return fs_computed;
    case '-': return fs_unchanged;
    case '0': return fs_cleared;
    // Used where the outcome is known before execution: CLR has "-0100", since a zero result means
    // Z is 1 and N is 0.
    case '1': return fs_set;
    // Differs from '?', which maps to fs_unlisted. The ABCD row "wuwuw" puts 'u' on N and V,
    // although op_abcd does give both of them a value.
    case 'u': return fs_undefined;
    case '?': return fs_unlisted;
    // The BSR, JSR and JMP rows carry this in all five positions of both strings. Bcc does not: it
    // has '-' for setting and 'c' for reading.
    case 'j': return fs_jump;
    }
    // Reaching a throw means the call is no constant expression, which consteval requires, so a
    // mistyped letter is a compile error and no exception exists at run time.
    throw "bad flag set code";
}

// Translates one letter of a row's second flag string, which says whether the instruction depends
// on a flag's earlier value. Its results belong to flag_read_code, whose numbering differs from
// flag_set_code: '-' is 1 in both, but 'j' is 4 here and 6 there, so stored codes must not be
// compared across the two arrays.
consteval uint8_t read_code(char c) {
    switch (c) {
    // A flag that may survive counts as read too. ABCD has "r-r--": X enters the sum, and bcd_nz
    // leaves the old Z in place when the result byte is zero.
    case 'r': return fr_read;
    case '-': return fr_unread;
    // Which flags matter depends on the condition in the opcode, so the Bcc, DBcc and Scc rows
    // mark all five this way and leave the choice to the condition field.
    case 'c': return fr_condition;
    case '?': return fr_unlisted;
    case 'j': return fr_jump;
    }
    throw "bad flag read code";
}

// Builds one table row. The array reference parameters fix the literal lengths: 19 characters for
// the pattern, 16 bits plus three spaces, and five for each flag string, so a literal of another
// length does not compile. The values of priv and the contents of text are not checked here.
consteval insn_desc desc(const char (&pattern)[20], uint8_t priv, const char (&sets)[6],
                         const char (&reads)[6], const char *text) {
    // The braces zero the whole row, which the loop relies on: mask and bits are built up with |=,
    // var_count counts from 0, and the unused tail of fields stays '\0'.
    insn_desc d{};
    // Patterns are written from the most significant bit, so the first digit or letter describes
    // bit 15.
    int bit = 15;
    for (char c : pattern) {
        // The range loop also visits the literal's terminating null. It and the spaces are skipped
        // before bit is lowered, so the grouping is for the reader only.
        if (c == ' ' || c == '\0') continue;
        if (c == '0' || c == '1') {
            // Both digits set the mask, but only '1' sets bits, so an opcode fits the pattern when
            // (opcode & mask) == bits. For "0111 rrr0 iiii iiii" the mask is 0xF100 and bits is
            // 0x7000; 0x7401 fits because 0x7401 & 0xF100 is 0x7000.
            d.mask |= uint16_t(1u << bit);
            if (c == '1') d.bits |= uint16_t(1u << bit);
        } else {
            // Any other character counts as a variable bit, and case matters: 'd' and 'D' are
            // separate fields. "1110 jjjf zz00 0RRR" stores jjjfzzRRR with var_count 9. The order
            // is kept because it varies between rows: MOVE.B has DDD before ddd, while most
            // single-operand rows have ddd first.
            d.fields[d.var_count++] = c;
        }
        bit--;
    }
    // Sixteen positions take bit from 15 to -1. A pattern with 15 ends at 0 and one with 17 at -2,
    // so a dropped or doubled character fails the build instead of shifting the fields after it.
    if (bit != -1) throw "pattern is not 16 bits";
    // opcode_info keeps this class in a two-bit field, so a value above 3 would not fit there.
    d.priv = priv;
    // Index 0 to 4 stands for X, N, Z, V, C in both strings. The ROXf rows, "www0w" and "r----",
    // thus clear V, compute the other four and read X alone.
    for (int i = 0; i < 5; i++) {
        d.flag_set[i] = set_code(sets[i]);
        d.flag_read[i] = read_code(reads[i]);
    }
    // Only the pointer is kept; it stays valid because the rows pass string literals. The text
    // also holds what the pattern cannot express: SWAP.W and PEA.L share "0100 1000 01ss sSSS" and
    // are told apart by the mode lists [Dreg] and [!Dreg,...].
    d.text = text;
    return d;
}

} // namespace

// clang-format off
const insn_desc insn_desc_table[insn_desc_count] = {
    desc("0000 0000 0011 1100", 0, "wwwww", "rrrrr", "ORSR.B  #1"),
    desc("0000 0000 0111 1100", 2, "?????", "?????", "ORSR.W  #1"),
    desc("0000 0000 zzdd dDDD", 0, "-ww00", "-----", "OR.z    #z,d[!Areg]"),
    desc("0000 0010 0011 1100", 0, "wwwww", "rrrrr", "ANDSR.B #1"),
    desc("0000 0010 0111 1100", 2, "?????", "?????", "ANDSR.W #1"),
    desc("0000 0010 zzdd dDDD", 0, "-ww00", "-----", "AND.z   #z,d[!Areg]"),
    desc("0000 0100 zzdd dDDD", 0, "wwwww", "-----", "SUB.z   #z,d[!Areg]"),
    desc("0000 0110 zzdd dDDD", 0, "wwwww", "-----", "ADD.z   #z,d[!Areg]"),
    desc("0000 1000 00ss sSSS", 0, "--w--", "-----", "BTST    #1,s[!Areg]"),
    desc("0000 1000 01ss sSSS", 0, "--w--", "-----", "BCHG    #1,s[!Areg,Immd]"),
    desc("0000 1000 10ss sSSS", 0, "--w--", "-----", "BCLR    #1,s[!Areg,Immd]"),
    desc("0000 1000 11ss sSSS", 0, "--w--", "-----", "BSET    #1,s[!Areg,Immd]"),
    desc("0000 1010 0011 1100", 0, "wwwww", "rrrrr", "EORSR.B #1"),
    desc("0000 1010 0111 1100", 2, "?????", "?????", "EORSR.W #1"),
    desc("0000 1010 zzdd dDDD", 0, "-ww00", "-----", "EOR.z   #z,d[!Areg]"),
    desc("0000 1100 zzss sSSS", 0, "-wwww", "-----", "CMP.z   #z,s[!Areg,Immd]"),
    desc("0000 rrr1 00dd dDDD", 0, "-----", "-----", "MVPMR.W d[Areg-Ad16],Dr"),
    desc("0000 rrr1 01dd dDDD", 0, "-----", "-----", "MVPMR.L d[Areg-Ad16],Dr"),
    desc("0000 rrr1 10dd dDDD", 0, "-----", "-----", "MVPRM.W Dr,d[Areg-Ad16]"),
    desc("0000 rrr1 11dd dDDD", 0, "-----", "-----", "MVPRM.L Dr,d[Areg-Ad16]"),
    desc("0000 rrr1 00ss sSSS", 0, "--w--", "-----", "BTST    Dr,s[!Areg]"),
    desc("0000 rrr1 01ss sSSS", 0, "--w--", "-----", "BCHG    Dr,s[!Areg,Immd]"),
    desc("0000 rrr1 10ss sSSS", 0, "--w--", "-----", "BCLR    Dr,s[!Areg,Immd]"),
    desc("0000 rrr1 11ss sSSS", 0, "--w--", "-----", "BSET    Dr,s[!Areg,Immd]"),
    desc("0001 DDDd ddss sSSS", 0, "-ww00", "-----", "MOVE.B  s,d[!Areg]"),
    desc("0010 DDDd ddss sSSS", 0, "-----", "-----", "MOVEA.L s,d[Areg]"),
    desc("0010 DDDd ddss sSSS", 0, "-ww00", "-----", "MOVE.L  s,d[!Areg]"),
    desc("0011 DDDd ddss sSSS", 0, "-----", "-----", "MOVEA.W s,d[Areg]"),
    desc("0011 DDDd ddss sSSS", 0, "-ww00", "-----", "MOVE.W  s,d[!Areg]"),
    desc("0100 0000 zzdd dDDD", 0, "wuwuw", "-----", "NEGX.z  d[!Areg]"),
    desc("0100 0000 11dd dDDD", 1, "?????", "?????", "MVSR2.W d[!Areg]"),
    desc("0100 0010 zzdd dDDD", 0, "-0100", "-----", "CLR.z   d[!Areg]"),
    desc("0100 0100 zzdd dDDD", 0, "wwwww", "-----", "NEG.z   d[!Areg]"),
    desc("0100 0100 11ss sSSS", 0, "wwwww", "-----", "MV2SR.B s[!Areg]"),
    desc("0100 0110 zzdd dDDD", 0, "-ww00", "-----", "NOT.z   d[!Areg]"),
    desc("0100 0110 11ss sSSS", 2, "?????", "?????", "MV2SR.W s[!Areg]"),
    desc("0100 1000 00dd dDDD", 0, "w?w?w", "r-r--", "NBCD.B  d[!Areg]"),
    desc("0100 1000 01ss sSSS", 0, "-ww00", "-----", "SWAP.W  s[Dreg]"),
    desc("0100 1000 01ss sSSS", 0, "-----", "-----", "PEA.L   s[!Dreg,Areg,Aipi,Apdi,Immd]"),
    desc("0100 1000 10dd dDDD", 0, "-ww00", "-----", "EXT.W   d[Dreg]"),
    desc("0100 1000 10dd dDDD", 0, "-----", "-----", "MVMLE.W #1,d[!Dreg,Areg,Aipi]"),
    desc("0100 1000 11dd dDDD", 0, "-ww00", "-----", "EXT.L   d[Dreg]"),
    desc("0100 1000 11dd dDDD", 0, "-----", "-----", "MVMLE.L #1,d[!Dreg,Areg,Aipi]"),
    desc("0100 1001 11dd dDDD", 0, "-ww00", "-----", "EXT.B   d[Dreg]"),
    desc("0100 1010 zzss sSSS", 0, "-ww00", "-----", "TST.z   s"),
    desc("0100 1010 11dd dDDD", 0, "?????", "?????", "TAS.B   d[!Areg]"),
    desc("0100 1010 1111 1100", 0, "?????", "?????", "ILLEGAL"),
    desc("0100 1100 10ss sSSS", 0, "-----", "-----", "MVMEL.W #1,s[!Dreg,Areg,Apdi,Immd]"),
    desc("0100 1100 11ss sSSS", 0, "-----", "-----", "MVMEL.L #1,s[!Dreg,Areg,Apdi,Immd]"),
    desc("0100 1110 0100 JJJJ", 0, "-----", "rrrrr", "TRAP    #J"),
    desc("0100 1110 0101 0rrr", 0, "-----", "-----", "LINK.W  Ar,#1"),
    desc("0100 1110 0101 1rrr", 0, "-----", "-----", "UNLK.L  Ar"),
    desc("0100 1110 0110 0rrr", 2, "-----", "-----", "MVR2USP.L Ar"),
    desc("0100 1110 0110 1rrr", 2, "-----", "-----", "MVUSP2R.L Ar"),
    desc("0100 1110 0111 0000", 2, "-----", "-----", "RESET"),
    desc("0100 1110 0111 0001", 0, "-----", "-----", "NOP"),
    desc("0100 1110 0111 0010", 2, "wwwww", "-----", "STOP    #1"),
    desc("0100 1110 0111 0011", 2, "wwwww", "-----", "RTE"),
    desc("0100 1110 0111 0100", 0, "?????", "?????", "RTD     #1"),
    desc("0100 1110 0111 0101", 0, "-----", "-----", "RTS"),
    desc("0100 1110 0111 0110", 0, "-----", "rrrrr", "TRAPV"),
    desc("0100 1110 0111 0111", 0, "wwwww", "-----", "RTR"),
    desc("0100 1110 10ss sSSS", 0, "jjjjj", "jjjjj", "JSR.L   s[!Dreg,Areg,Aipi,Apdi,Immd]"),
    desc("0100 rrr1 00ss sSSS", 0, "?????", "?????", "CHK.L   s[!Areg],Dr"),
    desc("0100 rrr1 10ss sSSS", 0, "?????", "?????", "CHK.W   s[!Areg],Dr"),
    desc("0100 1110 11ss sSSS", 0, "jjjjj", "jjjjj", "JMP.L   s[!Dreg,Areg,Aipi,Apdi,Immd]"),
    desc("0100 rrr1 11ss sSSS", 0, "-----", "-----", "LEA.L   s[!Dreg,Areg,Aipi,Apdi,Immd],Ar"),
    desc("0101 jjj0 zzdd dDDD", 0, "-----", "-----", "ADDA.z  #j,d[Areg]"),
    desc("0101 jjj0 zzdd dDDD", 0, "wwwww", "-----", "ADD.z   #j,d[!Areg]"),
    desc("0101 jjj1 zzdd dDDD", 0, "-----", "-----", "SUBA.z  #j,d[Areg]"),
    desc("0101 jjj1 zzdd dDDD", 0, "wwwww", "-----", "SUB.z   #j,d[!Areg]"),
    desc("0101 cccc 1100 1rrr", 0, "-----", "ccccc", "DBcc.W  Dr,#1"),
    desc("0101 cccc 11dd dDDD", 0, "-----", "ccccc", "Scc.B   d[!Areg]"),
    desc("0110 0001 0000 0000", 0, "jjjjj", "jjjjj", "BSR.W   #1"),
    desc("0110 0001 IIII IIII", 0, "jjjjj", "jjjjj", "BSR.B   #i"),
    desc("0110 0001 1111 1111", 0, "jjjjj", "jjjjj", "BSR.L   #2"),
    desc("0110 CCCC 0000 0000", 0, "-----", "ccccc", "Bcc.W   #1"),
    desc("0110 CCCC IIII IIII", 0, "-----", "ccccc", "Bcc.B   #i"),
    desc("0110 CCCC 1111 1111", 0, "-----", "ccccc", "Bcc.L   #2"),
    desc("0111 rrr0 iiii iiii", 0, "-ww00", "-----", "MOVE.L  #i,Dr"),
    desc("1000 rrr0 zzss sSSS", 0, "-ww00", "-----", "OR.z    s[!Areg],Dr"),
    desc("1000 rrr0 11ss sSSS", 0, "?????", "?????", "DIVU.W  s[!Areg],Dr"),
    desc("1000 rrr1 00dd dDDD", 0, "wuwuw", "r-r--", "SBCD.B  d[Dreg],Dr"),
    desc("1000 rrr1 00dd dDDD", 0, "wuwuw", "r-r--", "SBCD.B  d[Areg-Apdi],Arp"),
    desc("1000 rrr1 zzdd dDDD", 0, "-ww00", "-----", "OR.z    Dr,d[!Areg,Dreg]"),
    desc("1000 rrr1 11ss sSSS", 0, "?????", "?????", "DIVS.W  s[!Areg],Dr"),
    desc("1001 rrr0 zzss sSSS", 0, "wwwww", "-----", "SUB.z   s,Dr"),
    desc("1001 rrr0 11ss sSSS", 0, "-----", "-----", "SUBA.W  s,Ar"),
    desc("1001 rrr1 zzdd dDDD", 0, "wwwww", "r-r--", "SUBX.z  d[Dreg],Dr"),
    desc("1001 rrr1 zzdd dDDD", 0, "wwwww", "r-r--", "SUBX.z  d[Areg-Apdi],Arp"),
    desc("1001 rrr1 zzdd dDDD", 0, "wwwww", "-----", "SUB.z   Dr,d[!Areg,Dreg]"),
    desc("1001 rrr1 11ss sSSS", 0, "-----", "-----", "SUBA.L  s,Ar"),
    desc("1011 rrr0 zzss sSSS", 0, "-wwww", "-----", "CMP.z   s,Dr"),
    desc("1011 rrr0 11ss sSSS", 0, "-wwww", "-----", "CMPA.W  s,Ar"),
    desc("1011 rrr1 11ss sSSS", 0, "-wwww", "-----", "CMPA.L  s,Ar"),
    desc("1011 rrr1 zzdd dDDD", 0, "-wwww", "-----", "CMPM.z  d[Areg-Aipi],ArP"),
    desc("1011 rrr1 zzdd dDDD", 0, "-ww00", "-----", "EOR.z   Dr,d[!Areg]"),
    desc("1100 rrr0 zzss sSSS", 0, "-ww00", "-----", "AND.z   s[!Areg],Dr"),
    desc("1100 rrr0 11ss sSSS", 0, "-ww00", "-----", "MULU.W  s[!Areg],Dr"),
    desc("1100 rrr1 00dd dDDD", 0, "wuwuw", "r-r--", "ABCD.B  d[Dreg],Dr"),
    desc("1100 rrr1 00dd dDDD", 0, "wuwuw", "r-r--", "ABCD.B  d[Areg-Apdi],Arp"),
    desc("1100 rrr1 zzdd dDDD", 0, "-ww00", "-----", "AND.z   Dr,d[!Areg,Dreg]"),
    desc("1100 rrr1 01dd dDDD", 0, "-----", "-----", "EXG.L   Dr,d[Dreg]"),
    desc("1100 rrr1 01dd dDDD", 0, "-----", "-----", "EXG.L   Ar,d[Areg]"),
    desc("1100 rrr1 10dd dDDD", 0, "-----", "-----", "EXG.L   Dr,d[Areg]"),
    desc("1100 rrr1 11ss sSSS", 0, "-ww00", "-----", "MULS.W  s[!Areg],Dr"),
    desc("1101 rrr0 zzss sSSS", 0, "wwwww", "-----", "ADD.z   s,Dr"),
    desc("1101 rrr0 11ss sSSS", 0, "-----", "-----", "ADDA.W  s,Ar"),
    desc("1101 rrr1 zzdd dDDD", 0, "wwwww", "r-r--", "ADDX.z  d[Dreg],Dr"),
    desc("1101 rrr1 zzdd dDDD", 0, "wwwww", "r-r--", "ADDX.z  d[Areg-Apdi],Arp"),
    desc("1101 rrr1 zzdd dDDD", 0, "wwwww", "-----", "ADD.z   Dr,d[!Areg,Dreg]"),
    desc("1101 rrr1 11ss sSSS", 0, "-----", "-----", "ADDA.L  s,Ar"),
    desc("1110 jjjf zz00 0RRR", 0, "wwwww", "-----", "ASf.z   #j,DR"),
    desc("1110 jjjf zz00 1RRR", 0, "www0w", "-----", "LSf.z   #j,DR"),
    desc("1110 jjjf zz01 0RRR", 0, "www0w", "r----", "ROXf.z  #j,DR"),
    desc("1110 jjjf zz01 1RRR", 0, "-ww0w", "-----", "ROf.z   #j,DR"),
    desc("1110 rrrf zz10 0RRR", 0, "wwwww", "r----", "ASf.z   Dr,DR"),
    desc("1110 rrrf zz10 1RRR", 0, "www0w", "r----", "LSf.z   Dr,DR"),
    desc("1110 rrrf zz11 0RRR", 0, "www0w", "r----", "ROXf.z  Dr,DR"),
    desc("1110 rrrf zz11 1RRR", 0, "-ww0w", "-----", "ROf.z   Dr,DR"),
    desc("1110 000f 11dd dDDD", 0, "wwwww", "-----", "ASfW.W  d[!Dreg,Areg]"),
    desc("1110 001f 11dd dDDD", 0, "www0w", "-----", "LSfW.W  d[!Dreg,Areg]"),
    desc("1110 010f 11dd dDDD", 0, "www0w", "r----", "ROXfW.W d[!Dreg,Areg]"),
    desc("1110 011f 11dd dDDD", 0, "-ww0w", "-----", "ROfW.W  d[!Dreg,Areg]"),
};
// clang-format on
