// Build-time tool: runs the decoder over the description table and writes the
// representative opcodes with their forms, for the handler translation units
// to instantiate. Usage: form_generator OUTPUT_DIR
#include "cpu/opcode_table.h"

#include <cstdio>
#include <string>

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

    FILE *all = std::fopen((dir + "/handler_forms.inc").c_str(), "w");
    FILE *line[16];
    for (int l = 0; l < 16; l++) {
        char name[64];
        std::snprintf(name, sizeof name, "/handler_forms_line_%X.inc", l);
        line[l] = std::fopen((dir + name).c_str(), "w");
        if (!line[l]) return 1;
    }
    if (!all) return 1;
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
    return std::fclose(all) == 0 ? 0 : 1;
}
