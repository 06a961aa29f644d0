// Build-time tool: runs the decoder over the description table and writes
// what the core would otherwise derive at every start: the representative
// opcodes with their forms, for the handler translation units to
// instantiate; the handler number of every opcode word; and the per-opcode
// records themselves. Usage: form_generator OUTPUT_DIR
#include "cpu/opcode_table.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool write_forms(const std::string &dir) {
    FILE *all = std::fopen((dir + "/handler_forms.inc").c_str(), "w");
    FILE *line[16];
    for (int l = 0; l < 16; l++) {
        char name[64];
        std::snprintf(name, sizeof name, "/handler_forms_line_%X.inc", l);
        line[l] = std::fopen((dir + name).c_str(), "w");
        if (!line[l]) return false;
    }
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
        std::fputs(text, line[op >> 12]);
    }
    for (FILE *f : line)
        std::fclose(f);
    return std::fclose(all) == 0;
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
    if (argc != 2) {
        std::fputs("usage: form_generator OUTPUT_DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    build_opcode_info();
    merge_opcode_info();
    if (opcode_double_matches) {
        std::fprintf(stderr, "form_generator: %d opcodes matched twice\n", opcode_double_matches);
        return 1;
    }
    return write_forms(dir) && write_handler_numbers(dir) && write_records(dir) ? 0 : 1;
}
