// Expands the description table into one record per opcode word, then gives
// every valid opcode its representative: the lowest opcode that differs from
// it only in its variable register fields or in-opcode immediate.
#include "cpu/opcode_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Indexed by the opcode word, with 65536 records. It is null until the first build_opcode_info,
// which allocates it once and reuses it on later calls. A record whose mnemonic is 0 belongs to no
// description entry.
opcode_info *opcode_info_table;

namespace {

// Values and positions of the field letters of one variant.
struct variant_fields {
    // Each array is indexed by the field letter's character code, so field letters must be ASCII.
    // A position is that of the field's lowest bit.
    int value[128];
    int pos[128];
    bool present[128];

    int val(char c) const { return value[uint8_t(c)]; }
    int at(char c) const { return pos[uint8_t(c)]; }
    bool has(char c) const { return present[uint8_t(c)]; }
};

// The defaults describe an absent operand. A pos of -1 means that no opcode bits vary for it,
// which the merge pass reads as a range of one value.
struct parsed_operand {
    int mode = NoMode;
    int reg = 0xFF;
    int pos = -1;
    int imm_kind = imm_reg_field;
};

} // namespace

// Counts stores into an already filled record since the last build_opcode_info, which resets it.
int opcode_double_matches;

namespace {

// Ends the process when a description cannot be parsed or the table cannot be allocated. Being
// noreturn, it lets the lookups below end without a return value.
[[noreturn]] void table_fault() {
    std::abort();
}

int lookup_mnemonic(const char *name) {
    for (const mnemonic_name *m = mnemonic_names; m->name[0]; m++)
        if (std::strcmp(m->name, name) == 0) return m->id;
    table_fault();
}

// Compares exactly four characters, which is why callers step p by 4. The index in mode_names is
// itself the mode number, so the two orders must agree.
int mode_by_name(const char *p) {
    for (int m = 0; m < 12; m++)
        if (std::strncmp(p, mode_names[m], 4) == 0) return m;
    table_fault();
}

// The mode of an "s" or "d" operand from its mode and register fields.
int ea_mode(int mode_field, int reg_field) {
    // Modes 0 to 6 pass through as they are, so their enumerators must keep the 68000's numbering.
    // In mode 7 the register field selects the mode instead: 0 gives absw, 4 gives Immd, and 5 to
    // 7 are invalid.
    if (mode_field < 7) return mode_field;
    static const int mode7[8] = {absw, absl, PC16, PC8r, Immd, BadMode, BadMode, BadMode};
    return mode7[reg_field];
}

// Applies a bracketed restriction "[...]" at p to mode; returns false when the
// restriction rejects it. Advances p past the closing bracket.
bool apply_restriction(const char *&p, int &mode) {
    p++; // '['
    const bool reject_listed = *p == '!';
    if (reject_listed) p++;
    bool listed = false;
    // Stays equal to the incoming mode unless a pair such as "Areg-Ad16" matches, in which case an
    // Areg operand is accepted but leaves as Ad16.
    int recorded = mode;
    while (*p != ']') {
        const int m = mode_by_name(p);
        p += 4;
        if (*p == '-') { // "Areg-Ad16": accept the first, record the second
            p++;
            const int as = mode_by_name(p);
            p += 4;
            if (m == mode) {
                listed = true;
                recorded = as;
            }
        } else if (m == mode) {
            listed = true;
        }
        if (*p == ',')
            p++;
        else if (*p != ']')
            table_fault();
    }
    p++;
    // With '!' the list names the modes to refuse, without it the modes to accept. On refusal mode
    // is left unchanged, though p has already moved past the bracket.
    if (reject_listed ? listed : !listed) return false;
    mode = recorded;
    return true;
}

// The field an in-opcode immediate comes from.
int quick_kind(char letter) {
    switch (letter) {
    case 'i': return imm_signed8;
    case 'J': return imm_unsigned4;
    case 'j': return imm_quick8;
    case 'k': return imm_unsigned3;
    case 'K': return imm_unsigned6;
    }
    table_fault();
}

// Parses one operand at p; returns false when this variant is not produced.
bool parse_operand(const char *&p, const variant_fields &f, parsed_operand &op) {
    const char c = *p++;
    if (c == 'D' || c == 'A') {
        const char field = *p++;
        if (field != 'r' && field != 'R') table_fault();
        op.reg = f.val(field);
        op.pos = f.at(field);
        op.mode = c == 'D' ? Dreg : Areg;
        // The suffix picks the addressing mode: lower-case p is predecrement (Apdi), upper-case P
        // is postincrement (Aipi).
        if (c == 'A' && (*p == 'p' || *p == 'P')) op.mode = *p++ == 'p' ? Apdi : Aipi;
        return true;
    }
    if (c == '#') {
        const char k = *p++;
        switch (k) {
        case 'z': op.mode = Immd; return true;
        case '0': op.mode = ImmByte; return true;
        case '1': op.mode = ImmWord; return true;
        case '2': op.mode = ImmLong; return true;
        }
        op.mode = ImmQuick;
        op.pos = f.at(k);
        op.imm_kind = quick_kind(k);
        op.reg = f.val(k); // i is kept as its 8 bits, which is its sign extension
        return true;
    }
    if (c == 's' || c == 'd') {
        const char reg_letter = c == 's' ? 'S' : 'D';
        op.reg = f.val(reg_letter);
        op.mode = ea_mode(f.val(c), op.reg);
        if (op.mode == BadMode) return false;
        // Only modes up to Ad8r have a free register field. In mode 7 those three bits are part of
        // the mode, so the position stays -1 and the merge pass cannot vary them.
        if (op.mode <= Ad8r) op.pos = f.at(reg_letter);
        if (*p == '[' && !apply_restriction(p, op.mode)) return false;
        // A destination cannot be PC-relative or immediate. The test comes after the restriction,
        // so it sees the recorded mode.
        if (c == 'd' && (op.mode == PC16 || op.mode == PC8r || op.mode == Immd)) return false;
        return true;
    }
    table_fault();
}

// The merge pass varies three bits for a destination, so an in-opcode immediate keeps its position
// only as the first operand.
bool keeps_position(int mode, bool first_operand) {
    return mode <= Ad8r || (first_operand && mode == ImmQuick);
}

struct entry_masks {
    uint8_t written = 0, read = 0;
};

// Bit i stands for entry i of the description's flag lists. An unlisted code sets the whole mask
// to 0xFF, the cautious answer, and ends the scan. Undefined flags count as written: if only
// entries 0 and 2 are computed and undefined, the mask is 0x05.
entry_masks flag_masks(const insn_desc &d) {
    entry_masks m;
    for (int i = 0; i < 5; i++) {
        const int code = d.flag_set[i];
        if (code == fs_unlisted) {
            m.written = 0xFF;
            break;
        }
        if (code == fs_computed || code == fs_cleared || code == fs_set || code == fs_undefined)
            m.written |= uint8_t(1 << i);
    }
    for (int i = 0; i < 5; i++) {
        const int code = d.flag_read[i];
        if (code == fr_unlisted) {
            m.read = 0xFF;
            break;
        }
        if (code == fr_read || code == fr_condition || code == fr_jump) m.read |= uint8_t(1 << i);
    }
    return m;
}

// Splits "MNEMONIC[.S]" into its name (f replaced from the f field) and size;
// returns true when the name held an f.
bool parse_mnemonic(const char *text, const variant_fields &f, char (&name)[16], int *size) {
    int n = 0;
    const char *p = text;
    bool has_f = false;
    *size = 2;
    for (; *p && *p != ' ' && *p != '.'; p++) {
        if (n == 15) table_fault();
        if (*p == 'f') {
            has_f = true;
            name[n++] = f.val('f') ? 'L' : 'R';
        } else {
            name[n++] = *p;
        }
    }
    name[n] = '\0';
    if (*p == '.') {
        switch (p[1]) {
        case 'B': *size = 0; break;
        case 'W': *size = 1; break;
        case 'L': *size = 2; break;
        case 'z':
            // expand_entry has already dropped the value 3, so this fires only for a z field wider
            // than two bits.
            if (f.val('z') > 2) table_fault();
            *size = f.val('z');
            break;
        default: table_fault();
        }
    }
    return has_f;
}

void store(uint16_t opcode, const insn_desc &d, int mnemonic, int cond, int size,
           const parsed_operand &src, bool has_src, const parsed_operand &dst, bool has_dst,
           entry_masks masks) {
    opcode_info &r = opcode_info_table[opcode];
    // A later entry overwrites an earlier one after the report, so the order of the description
    // table decides which record remains.
    if (r.mnemonic != 0) {
        std::fprintf(stderr, "Double match: %x: %s\n", opcode, d.text);
        opcode_double_matches++;
    }
    r.mnemonic = mnemonic;
    r.cond = cond & 0xF;
    r.size = size;
    r.src_reg = uint8_t(src.reg);
    r.dst_reg = uint8_t(dst.reg);
    r.src_mode = src.mode;
    r.dst_mode = dst.mode;
    r.src_pos = int8_t(src.pos);
    r.dst_pos = int8_t(dst.pos);
    r.has_src = has_src;
    r.has_dst = has_dst;
    r.src_imm_kind = src.imm_kind;
    r.priv = d.priv;
    r.flags_written = masks.written;
    r.flags_read = masks.read;
}

// Counts v through the combinations of the entry's variable bits and stores one record for each
// that is valid. var_count must equal the number of clear bits in mask, since the loop takes one
// field letter per clear bit.
void expand_entry(const insn_desc &d) {
    const entry_masks masks = flag_masks(d);
    int cached_mnemonic = -1;
    const int n = d.var_count;
    variant_fields f{};
    for (uint32_t v = 0; v < (1u << n); v++) {
        // Only the entry's own letters (and i, c, which they feed) are reset.
        for (int k = 0; k < n; k++)
            f.value[uint8_t(d.fields[k])] = 0;
        f.value['i'] = f.value['c'] = 0;
        uint16_t opcode = d.bits & d.mask;
        int k = 0;
        // Goes from the top bit down, so each field is gathered most significant bit first and pos
        // ends at its lowest bit. With D at bits 11 to 9 holding 101, the value grows 1, 2, 5 and
        // pos ends at 9.
        for (int bit = 15; bit >= 0; bit--) {
            if (d.mask & (1u << bit)) continue;
            const uint8_t letter = uint8_t(d.fields[k]);
            const int b = (v >> (n - 1 - k)) & 1;
            k++;
            opcode |= uint16_t(b << bit);
            f.present[letter] = true;
            f.pos[letter] = bit;
            f.value[letter] = f.value[letter] << 1 | b;
        }

        // A three-bit quick field encodes 8 as 0. Only the value changes here; the opcode bits
        // keep the 0.
        if (f.has('j') && f.val('j') == 0) f.value['j'] = 8;
        if (f.has('z') && f.val('z') == 3) continue;
        // Condition 1 is F, the never-true test, and is not produced from a C field.
        if (f.has('C') && f.val('C') == 1) continue;
        if (f.has('I') && (f.val('I') == 0 || f.val('I') == 0xFF)) continue;
        if (f.has('I')) {
            f.value['i'] = f.val('I');
            f.pos['i'] = f.at('I');
            f.present['i'] = true;
        }
        if (f.has('C')) f.value['c'] = f.val('C');
        if (f.has('f') && f.val('f') > 1) table_fault();

        char name[16];
        int size;
        const bool has_f = parse_mnemonic(d.text, f, name, &size);
        // The name can differ between variants only through f, so the lookup is otherwise done
        // once per entry.
        if (has_f || cached_mnemonic < 0) cached_mnemonic = lookup_mnemonic(name);
        const int mnemonic = cached_mnemonic;

        const char *p = std::strchr(d.text, ' ');
        while (p && *p == ' ')
            p++;
        parsed_operand src, dst;
        const bool has_src = p && *p;
        bool has_dst = false;
        if (has_src) {
            if (!parse_operand(p, f, src)) continue;
            if (!keeps_position(src.mode, true)) src.pos = -1;
            // The 68000 has no byte access to an address register. An Areg that a restriction
            // recorded as another mode passes this test.
            if (src.mode == Areg && size == 0) continue;
            if (*p == ',') {
                p++;
                has_dst = true;
                if (!parse_operand(p, f, dst)) continue;
                dst.imm_kind = imm_reg_field;
                if (!keeps_position(dst.mode, false)) dst.pos = -1;
                if (dst.mode == Areg && size == 0) continue;
            }
            if (*p) table_fault();
        }

        // The bit instructions work on 32 bits in a data register and on a byte elsewhere, so the
        // destination overrides the size from the text.
        if (mnemonic == i_BTST || mnemonic == i_BCHG || mnemonic == i_BCLR || mnemonic == i_BSET)
            size = dst.mode == Dreg ? 2 : 0;

        store(opcode, d, mnemonic, f.val('c'), size, src, has_src, dst, has_dst, masks);
    }
}

// Values an operand's variable field takes in the merge pass.
struct field_range {
    uint32_t count;
    uint32_t mask;
    int pos;
};

// Gives the number of values, the bit mask and the shift of the source field. An imm_signed8 at
// position 0, for example, gives 256 values under mask 0xFF.
field_range source_range(const opcode_info &r) {
    if (r.src_pos < 0) return {1, 0, 0};
    switch (r.src_imm_kind) {
    case imm_reg_field:
    case imm_quick8:
    case imm_unsigned3: return {8, 7u << r.src_pos, r.src_pos};
    case imm_signed8: return {256, 0xFFu << r.src_pos, r.src_pos};
    case imm_unsigned4: return {16, 0xFu << r.src_pos, r.src_pos};
    case imm_unsigned6: return {64, 0x3Fu << r.src_pos, r.src_pos};
    }
    table_fault();
}

// Leaves out the register numbers, which may differ within a class. The condition needs no test,
// because the merge pass varies only the operand fields.
bool same_class(const opcode_info &a, const opcode_info &b) {
    if (a.mnemonic != b.mnemonic || a.size != b.size || a.has_src != b.has_src ||
        a.has_dst != b.has_dst)
        return false;
    if (a.has_src &&
        (a.src_pos != b.src_pos || a.src_mode != b.src_mode || a.src_imm_kind != b.src_imm_kind))
        return false;
    if (a.has_dst && (a.dst_pos != b.dst_pos || a.dst_mode != b.dst_mode)) return false;
    return true;
}

} // namespace

void build_opcode_info(std::span<const insn_desc> table) {
    if (!opcode_info_table) {
        opcode_info_table = static_cast<opcode_info *>(std::calloc(65536, sizeof(opcode_info)));
        if (!opcode_info_table) table_fault();
    }
    for (uint32_t op = 0; op < 65536; op++) {
        opcode_info_table[op].mnemonic = 0;
        // Here -1 means that the opcode stands for itself. A rebuild discards earlier merging, so
        // merge_opcode_info has to run again after it.
        opcode_info_table[op].representative = -1;
    }
    opcode_double_matches = 0;
    for (const insn_desc &d : table)
        expand_entry(d);
}

void merge_opcode_info() {
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &rep = opcode_info_table[op];
        // Opcodes are visited in ascending order and those already claimed are skipped, so the
        // lowest member of a class becomes its representative and keeps -1.
        if (rep.mnemonic == 0 || rep.representative != -1) continue;
        const field_range s = source_range(rep);
        const field_range d =
            rep.dst_pos < 0 ? field_range{1, 0, 0} : field_range{8, 7u << rep.dst_pos, rep.dst_pos};
        for (uint32_t sv = 0; sv < s.count; sv++) {
            for (uint32_t dv = 0; dv < d.count; dv++) {
                // Replaces both operand fields of op. With op 0x2000, the source at bit 0 and the
                // destination at bit 9, sv 1 and dv 3 give 0x2601.
                const uint32_t candidate =
                    (op & ~s.mask & ~d.mask) | (sv << s.pos & s.mask) | (dv << d.pos & d.mask);
                if (candidate == op) continue;
                opcode_info &c = opcode_info_table[candidate];
                // The candidate may be unfilled or belong to a different instruction that uses
                // these bits otherwise, so it must pass both tests before it is claimed.
                if (c.mnemonic != 0 && same_class(rep, c)) c.representative = int32_t(op);
            }
        }
    }
}
