// Build-time tool: runs the decoder over the description table and writes
// what the core would otherwise derive at every start: the representative
// opcodes with their forms, for the handler translation units to
// instantiate; the handler number of every opcode word; the per-opcode
// records themselves; the forms of the most frequent instructions
// specialised on their register numbers; and the two handler tables, so that
// they are data in the program. Usage: form_generator OUTPUT_DIR
#include "cpu/opcode_table.h"
#include "cpu/registers.h"
#include "memory/memory.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The forms specialised on their register numbers (mnemonic, size, source
// mode, destination mode), each instantiated once per combination of its
// register fields. Chosen by tools/opcode-profile over the long images of
// the four bench workloads (mixed, memory, branchy, compiler; each weighs
// the same): every form with a register field that runs at least 0.03 % of
// the instructions on average or 0.09 % in one workload, by mean share:
// 137 forms, 5,464 handlers. They run 83.7 % of the executed instructions
// (all forms with register fields run 84.1 %; the first 117, down to 0.1 %,
// run 82.8 %). A form left generic decodes its fields from the opcode word
// at run time, at 5 to 9 host instructions more per execution than the
// specialised one (an Ad8r base, a second register).
struct hot_form {
    int mnemonic, size, src_mode, dst_mode;
};
constexpr hot_form hot_forms[] = {
    {i_MOVE, 2, ImmQuick, Dreg}, {i_ADD, 2, Dreg, Dreg},      {i_MOVE, 2, Dreg, Dreg},
    {i_CMPA, 2, Immd, Areg},     {i_ADD, 2, ImmQuick, Dreg},  {i_AND, 2, Dreg, Dreg},
    {i_EOR, 2, Dreg, Dreg},      {i_SUB, 2, ImmQuick, Dreg},  {i_TST, 2, Dreg, NoMode},
    {i_MOVE, 1, Dreg, Dreg},     {i_ADDA, 2, ImmQuick, Areg}, {i_DBcc, 1, Dreg, ImmWord},
    {i_MOVE, 2, Dreg, Apdi},     {i_CMP, 2, Immd, Dreg},      {i_LSL, 2, ImmQuick, Dreg},
    {i_MOVE, 0, Ad8r, Dreg},     {i_MOVEA, 2, Dreg, Areg},    {i_CMP, 2, Dreg, Dreg},
    {i_CMP, 0, Immd, Dreg},      {i_CMP, 1, Aipi, Dreg},      {i_MOVE, 0, Aipi, Dreg},
    {i_CLR, 0, Ad8r, NoMode},    {i_MOVE, 2, Ad16, Dreg},     {i_MOVE, 1, Aind, Dreg},
    {i_EXT, 2, Dreg, NoMode},    {i_MOVE, 1, Ad16, Dreg},     {i_ADDA, 2, Dreg, Areg},
    {i_MOVE, 2, Areg, Dreg},     {i_LSR, 2, ImmQuick, Dreg},  {i_JSR, 2, Aind, NoMode},
    {i_LEA, 2, absl, Areg},      {i_AND, 2, Immd, Dreg},      {i_EXT, 1, Dreg, NoMode},
    {i_ADD, 2, Immd, Dreg},      {i_Scc, 0, Dreg, NoMode},    {i_OR, 2, Dreg, Dreg},
    {i_NEG, 2, Dreg, NoMode},    {i_CMP, 1, Immd, Dreg},      {i_CMPA, 2, Areg, Areg},
    {i_MOVE, 2, Areg, Apdi},     {i_ADD, 2, Areg, Dreg},      {i_MOVE, 1, Dreg, Ad16},
    {i_CMP, 1, Areg, Dreg},      {i_MOVE, 1, Dreg, Aind},     {i_CMP, 1, Dreg, Dreg},
    {i_ROL, 2, ImmQuick, Dreg},  {i_MOVE, 1, Ad8r, Dreg},     {i_MOVEA, 1, Dreg, Areg},
    {i_ADD, 2, Ad16, Dreg},      {i_MVMLE, 2, ImmWord, Apdi}, {i_MVMEL, 2, ImmWord, Aipi},
    {i_ADD, 1, ImmQuick, Dreg},  {i_AND, 1, Immd, Dreg},      {i_LEA, 2, Ad16, Areg},
    {i_MOVEA, 2, Ad16, Areg},    {i_SUBA, 2, ImmQuick, Areg}, {i_MOVE, 0, Dreg, Dreg},
    {i_MOVEA, 2, Areg, Areg},    {i_MOVE, 1, Dreg, Aipi},     {i_MOVE, 2, Dreg, Ad16},
    {i_MOVE, 2, Aipi, Dreg},     {i_MOVEA, 1, Ad16, Areg},    {i_ADDA, 2, Areg, Areg},
    {i_CMP, 0, Dreg, Dreg},      {i_EOR, 2, Immd, Dreg},      {i_ADDA, 2, Immd, Areg},
    {i_MOVE, 1, absl, Dreg},     {i_MOVE, 1, Dreg, Ad8r},     {i_MOVE, 0, Dreg, Ad8r},
    {i_MOVE, 0, Ad16, Dreg},     {i_SUB, 0, ImmQuick, Dreg},  {i_MOVE, 2, Ad8r, Dreg},
    {i_LSL, 2, Dreg, Dreg},      {i_LEA, 2, PC16, Areg},      {i_MOVEA, 1, Aind, Areg},
    {i_LSR, 2, Dreg, Dreg},      {i_CMP, 2, Areg, Dreg},      {i_LINK, 1, Areg, ImmWord},
    {i_UNLK, 2, Areg, NoMode},   {i_EOR, 1, Dreg, Dreg},      {i_CMPA, 1, Immd, Areg},
    {i_MOVE, 0, Aind, Dreg},     {i_SUBA, 2, Dreg, Areg},     {i_LEA, 2, Ad8r, Areg},
    {i_ADD, 1, Dreg, Dreg},      {i_MOVE, 1, Aipi, Dreg},     {i_ADD, 0, Immd, Dreg},
    {i_MOVEA, 2, Ad8r, Areg},    {i_MOVE, 1, Apdi, Dreg},     {i_MOVE, 1, Aind, Aipi},
    {i_MOVE, 1, Areg, Aipi},     {i_ADD, 0, ImmQuick, Ad16},  {i_ADDA, 1, Dreg, Areg},
    {i_ADD, 2, Aipi, Dreg},      {i_MOVE, 1, Dreg, absl},     {i_MOVEA, 2, Aind, Areg},
    {i_MOVE, 2, Immd, Aipi},     {i_MOVE, 1, Aipi, Aipi},     {i_MOVEA, 1, Ad8r, Areg},
    {i_SUB, 2, Dreg, Dreg},      {i_SUB, 2, Areg, Dreg},      {i_TST, 1, Aind, NoMode},
    {i_TST, 1, Dreg, NoMode},    {i_TST, 0, Dreg, NoMode},    {i_SWAP, 1, Dreg, NoMode},
    {i_CLR, 1, Dreg, NoMode},    {i_MOVE, 1, Areg, Dreg},     {i_MOVE, 2, Dreg, Ad8r},
    {i_MOVE, 0, Dreg, Ad16},     {i_ADDA, 1, ImmQuick, Areg}, {i_MOVE, 2, Dreg, Aipi},
    {i_LSR, 1, ImmQuick, Dreg},  {i_MOVE, 2, Aipi, Aipi},     {i_MOVE, 1, Immd, Dreg},
    {i_MOVE, 0, Immd, Ad8r},     {i_AND, 2, Ad16, Dreg},      {i_TST, 2, Ad16, NoMode},
    {i_CLR, 2, Ad16, NoMode},    {i_OR, 1, Immd, Dreg},       {i_MOVE, 1, PC8r, Dreg},
    {i_ASR, 2, ImmQuick, Dreg},  {i_MOVE, 0, Ad8r, Aipi},     {i_MOVE, 2, Immd, Dreg},
    {i_CMPA, 2, Dreg, Areg},     {i_DIVU, 1, Dreg, Dreg},     {i_SUBA, 2, Areg, Areg},
    {i_PEA, 2, Ad8r, NoMode},    {i_ROL, 2, Dreg, Dreg},      {i_NOT, 0, Dreg, NoMode},
    {i_PEA, 2, Ad16, NoMode},    {i_TST, 0, Ad8r, NoMode},    {i_MOVEA, 2, Aipi, Areg},
    {i_CLR, 0, Dreg, NoMode},    {i_MOVE, 2, Ad8r, Ad8r},     {i_SUB, 0, Dreg, Dreg},
    {i_CMP, 0, Ad8r, Dreg},      {i_OR, 0, Ad8r, Dreg},
};

// The hot forms whose in-opcode immediate is fixed as well, with their
// register, for the immediate values from lowest to highest: the
// immediate's decoding goes, and what the operation does with a constant
// folds (a shift's count, carry and overflow: LSL.L #q,Dn took 20 host
// instructions with the count read at run time, 14 with it fixed; MOVEQ's
// value and its flags become two constant stores). The 3-bit quick fields
// (ADDQ, SUBQ, shift counts) are fixed for all eight values, 64 handlers
// per form; of MOVEQ's 256 values those from -1 to 8, which are 80 % of
// the MOVEQs run in the profile (0 alone is half), 80 handlers. Bcc.B
// (12 % of the instructions, the most frequent form) has every
// displacement fixed, 3,556 handlers of a few instructions each: a taken
// branch adds a constant to the fetch pointer, 0.3 to 0.5 host
// instructions less per guest instruction on the workloads.
struct quick_form {
    hot_form form;
    int lowest, highest;
};
constexpr quick_form quick_forms[] = {
    {{i_MOVE, 2, ImmQuick, Dreg}, -1, 8}, {{i_ADD, 2, ImmQuick, Dreg}, 1, 8},
    {{i_SUB, 2, ImmQuick, Dreg}, 1, 8},   {{i_ADDA, 2, ImmQuick, Areg}, 1, 8},
    {{i_LSL, 2, ImmQuick, Dreg}, 1, 8},   {{i_LSR, 2, ImmQuick, Dreg}, 1, 8},
    {{i_ROL, 2, ImmQuick, Dreg}, 1, 8},   {{i_ADD, 1, ImmQuick, Dreg}, 1, 8},
    {{i_SUBA, 2, ImmQuick, Areg}, 1, 8},  {{i_SUB, 0, ImmQuick, Dreg}, 1, 8},
    {{i_ADD, 0, ImmQuick, Ad16}, 1, 8},   {{i_ADDA, 1, ImmQuick, Areg}, 1, 8},
    {{i_LSR, 1, ImmQuick, Dreg}, 1, 8},   {{i_Bcc, 0, ImmQuick, NoMode}, -128, 127},
};

bool is_form(const opcode_info &r, const hot_form &h) {
    return int(r.mnemonic) == h.mnemonic && int(r.size) == h.size &&
           int(r.src_mode) == h.src_mode && int(r.dst_mode) == h.dst_mode;
}

bool is_hot(const opcode_info &r) {
    for (const hot_form &h : hot_forms)
        if (is_form(r, h)) return true;
    return false;
}

// The value of the in-opcode immediate that op holds (an ImmQuick source).
int quick_value(const opcode_info &r, uint32_t op) {
    switch (r.src_imm_kind) {
    case imm_signed8: return int(int8_t(op >> r.src_pos));
    case imm_quick8: return int(op >> r.src_pos & 7) == 0 ? 8 : int(op >> r.src_pos & 7);
    case imm_unsigned3: return int(op >> r.src_pos & 7);
    default: return -1000; // 4- and 6-bit fields are not fixed
    }
}

// Whether the form fixes the immediate op holds.
bool fixes_quick(const opcode_info &r, uint32_t op) {
    const int v = quick_value(r, op);
    for (const quick_form &q : quick_forms)
        if (is_form(r, q.form)) return v >= q.lowest && v <= q.highest;
    return false;
}

// The register number an operand field holds in op, -1 when the field is
// absent or an immediate read at run time. A fixed 3-bit quick field takes
// the register number's place, and so does MOVEQ's 8-bit field (as the
// record keeps an in-opcode immediate in its register number).
int fixed_source(const opcode_info &r, uint32_t op) {
    if (r.src_pos < 0) return -1;
    if (r.src_mode == ImmQuick)
        return fixes_quick(r, op)
                   ? int(op >> r.src_pos) & (r.src_imm_kind == imm_signed8 ? 0xFF : 7)
                   : -1;
    if (r.src_imm_kind != imm_reg_field || r.src_mode > Ad8r) return -1;
    return int(op >> r.src_pos) & 7;
}
int fixed_destination(const opcode_info &r, uint32_t op) {
    if (r.dst_pos < 0 || r.dst_mode > Ad8r) return -1;
    return int(op >> r.dst_pos) & 7;
}

// The generated lines of the forms and of the fixed-register forms, for the
// handler units, with the opcode of each one's form (its representative).
std::vector<std::string> form_lines, fixed_form_lines;
std::vector<uint32_t> form_opcodes, fixed_form_groups;

// Every opcode's fixed-register handler number, once write_fixed_forms ran.
std::vector<int> fixed_numbers(65536, no_handler_number);

bool write_fixed_forms(const std::string &dir) {
    std::map<std::tuple<uint32_t, int, int>, int> number_of;
    std::vector<int> &numbers = fixed_numbers;
    std::vector<std::string> lines;
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &o = opcode_info_table[op];
        if (o.mnemonic == 0) continue;
        const uint32_t rep = o.representative == -1 ? op : uint32_t(o.representative);
        const opcode_info &r = opcode_info_table[rep];
        if (!is_hot(r) && !fixes_quick(r, op)) continue;
        const int sr = fixed_source(r, op), dr = fixed_destination(r, op);
        if (sr < 0 && dr < 0) continue;
        const auto key = std::make_tuple(rep, sr, dr);
        auto it = number_of.find(key);
        if (it == number_of.end()) {
            it = number_of.emplace(key, int(lines.size())).first;
            fixed_form_groups.push_back(rep);
            char text[160];
            std::snprintf(text, sizeof text,
                          "KESTROVA_FIXED_FORM(0x%04X, %u, %u, %u, %u, %u, %u, %d, %d, %d, %d)\n",
                          op, unsigned(r.mnemonic), unsigned(r.size), unsigned(r.src_mode),
                          unsigned(r.dst_mode), unsigned(r.cond), unsigned(r.src_imm_kind),
                          int(r.src_pos), int(r.dst_pos), sr, dr);
            lines.push_back(text);
        }
        numbers[op] = it->second;
    }
    FILE *all = std::fopen((dir + "/fixed_forms.inc").c_str(), "w");
    if (!all) return false;
    for (const std::string &l : lines)
        std::fputs(l.c_str(), all);
    if (std::fclose(all) != 0) return false;
    fixed_form_lines = lines;
    FILE *f = std::fopen((dir + "/fixed_handler_numbers.inc").c_str(), "w");
    if (!f) return false;
    for (uint32_t op = 0; op < 65536; op++)
        std::fprintf(f, "%d,%c", numbers[op], op % 16 == 15 ? '\n' : ' ');
    return std::fclose(f) == 0;
}

// Every form once in handler_forms.inc, for the handler list.
bool write_forms(const std::string &dir) {
    FILE *all = std::fopen((dir + "/handler_forms.inc").c_str(), "w");
    if (!all) return false;
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &r = opcode_info_table[op];
        if (r.mnemonic == 0 || r.representative != -1) continue;
        char text[128];
        std::snprintf(text, sizeof text, "KESTROVA_FORM(0x%04X, %u, %u, %u, %u, %u, %u, %d, %d)\n",
                      op, unsigned(r.mnemonic), unsigned(r.size), unsigned(r.src_mode),
                      unsigned(r.dst_mode), unsigned(r.cond), unsigned(r.src_imm_kind),
                      int(r.src_pos), int(r.dst_pos));
        std::fputs(text, all);
        form_lines.push_back(text);
        form_opcodes.push_back(op);
    }
    return std::fclose(all) == 0;
}

// The handler units, handler_unit_0.cpp .. handler_unit_N-1.cpp, which
// instantiate every handler once: the forms in opcode order, each followed
// by the forms specialised from it (which share its out-of-line code, so
// that a unit compiles that once), cut into N runs of about the same
// compile time, so that no unit takes much longer than the others. The
// weights are measured: a form (called and chained, with its way out of
// line) about 2.5 times a specialised one; a form with a memory operand
// three times one on registers (or a Bcc.B). N is the build's (its
// only statement of the split).
bool write_units(const std::string &dir, int units) {
    std::vector<std::vector<size_t>> fixed_of(form_lines.size());
    std::map<uint32_t, size_t> form_at;
    for (size_t i = 0; i < form_opcodes.size(); i++)
        form_at[form_opcodes[i]] = i;
    for (size_t i = 0; i < fixed_form_groups.size(); i++)
        fixed_of[form_at.at(fixed_form_groups[i])].push_back(i);
    std::vector<double> weight(form_lines.size());
    double total = 0;
    for (size_t i = 0; i < form_lines.size(); i++) {
        const opcode_info &r = opcode_info_table[form_opcodes[i]];
        const bool memory = (r.src_mode >= Aind && r.src_mode <= PC8r) ||
                            (r.dst_mode >= Aind && r.dst_mode <= PC8r);
        const double one = memory ? 3.0 : 1.0;
        weight[i] = one * (2.5 + double(fixed_of[i].size()));
        total += weight[i];
    }
    size_t next = 0;
    double done = 0;
    for (int u = 0; u < units; u++) {
        const std::string name = dir + "/handler_unit_" + std::to_string(u) + ".cpp";
        FILE *f = std::fopen(name.c_str(), "w");
        if (!f) return false;
        std::fprintf(f, "// Handler unit %d of %d, written by form_generator.\n", u, units);
        std::fputs("#include \"cpu/handler_unit.h\"\n\n", f);
        const double share_end = total * double(u + 1) / double(units);
        while (next < form_lines.size() &&
               (u == units - 1 || done + weight[next] / 2 <= share_end)) {
            std::fputs(form_lines[next].c_str(), f);
            for (const size_t i : fixed_of[next])
                std::fputs(fixed_form_lines[i].c_str(), f);
            done += weight[next++];
        }
        if (std::fclose(f) != 0) return false;
    }
    return true;
}

// Position in the handler list (the representatives in ascending order) of
// every opcode's handler, no_handler_number for opcodes without one.
bool write_handler_numbers(const std::string &dir) {
    std::vector<int> number(65536, -1);
    int next = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &r = opcode_info_table[op];
        if (r.mnemonic != 0 && r.representative == -1) number[op] = next++;
    }
    FILE *f = std::fopen((dir + "/handler_numbers.inc").c_str(), "w");
    if (!f) return false;
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &r = opcode_info_table[op];
        int n = no_handler_number;
        if (r.mnemonic != 0) n = number[r.representative == -1 ? op : uint32_t(r.representative)];
        std::fprintf(f, "%d,%c", n, op % 16 == 15 ? '\n' : ' ');
    }
    return std::fclose(f) == 0;
}

// The two handler tables as initialisers: H(n) is handler_list[n], F(n)
// fixed_handler_list[n], I the illegal-opcode path, G the fetch guard.
bool write_handler_tables(const std::string &dir) {
    std::vector<int> number(65536, -1);
    int next = 0;
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &r = opcode_info_table[op];
        if (r.mnemonic != 0 && r.representative == -1) number[op] = next++;
    }
    // fast_handlers is indexed by the opcode word as memory holds it (its
    // bytes swapped on a little-endian host): entry i is the opcode's whose
    // bytes are those of i swapped.
    using entry = std::array<char, 16>;
    std::vector<entry> own_entries(65536), fast_entries(65536);
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &r = opcode_info_table[op];
        entry &own = own_entries[op], &fast = fast_entries[op];
        if (op == fetch_guard_opcode) {
            std::snprintf(own.data(), own.size(), "G");
            std::snprintf(fast.data(), fast.size(), "G");
        } else if (r.mnemonic == 0) {
            std::snprintf(own.data(), own.size(), "I");
            std::snprintf(fast.data(), fast.size(), "I");
        } else {
            const int n = number[r.representative == -1 ? op : uint32_t(r.representative)];
            std::snprintf(own.data(), own.size(), "H(%d)", n);
            if (fixed_numbers[op] != no_handler_number)
                std::snprintf(fast.data(), fast.size(), "F(%d)", fixed_numbers[op]);
            else
                std::snprintf(fast.data(), fast.size(), "H(%d)", n);
        }
    }
    FILE *own = std::fopen((dir + "/opcode_handler_table.inc").c_str(), "w");
    FILE *fast = std::fopen((dir + "/fast_handler_table.inc").c_str(), "w");
    if (!own || !fast) return false;
    for (uint32_t i = 0; i < 65536; i++) {
        const char end = i % 16 == 15 ? '\n' : ' ';
        std::fprintf(own, "%s,%c", own_entries[i].data(), end);
        std::fprintf(fast, "%s,%c", fast_entries[opcode_of_raw(i)].data(), end);
    }
    const bool closed = std::fclose(own) == 0;
    return std::fclose(fast) == 0 && closed;
}

bool write_records(const std::string &dir) {
    FILE *f = std::fopen((dir + "/opcode_records.inc").c_str(), "w");
    if (!f) return false;
    for (uint32_t op = 0; op < 65536; op++) {
        const opcode_info &r = opcode_info_table[op];
        // ILLEGAL (0x4AFC) is mnemonic 0 too, but its record is the one the
        // disassembler lists every non-instruction with: it is kept whole.
        if (r.mnemonic == 0 && op != 0x4AFC) {
            std::fputs("{0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,-1},\n", f);
            continue;
        }
        std::fprintf(f, "{%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%d,%d},\n",
                     unsigned(r.mnemonic), unsigned(r.cond), unsigned(r.priv), unsigned(r.size),
                     unsigned(r.src_mode), unsigned(r.src_imm_kind), unsigned(r.dst_mode),
                     unsigned(r.has_src), unsigned(r.has_dst), unsigned(r.flags_written),
                     unsigned(r.flags_read), unsigned(r.dst_reg), unsigned(r.src_reg),
                     int(r.dst_pos), int(r.src_pos), int(r.representative));
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv) {
    const int units = argc == 3 ? std::atoi(argv[2]) : 0;
    if (argc != 3 || units < 1) {
        std::fputs("usage: form_generator OUTPUT_DIR HANDLER_UNITS\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    build_opcode_info();
    merge_opcode_info();
    if (opcode_double_matches) {
        std::fprintf(stderr, "form_generator: %d opcodes matched twice\n", opcode_double_matches);
        return 1;
    }
    return write_forms(dir) && write_handler_numbers(dir) && write_records(dir) &&
                   write_fixed_forms(dir) && write_handler_tables(dir) && write_units(dir, units)
               ? 0
               : 1;
}
