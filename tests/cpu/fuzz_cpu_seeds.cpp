// Writes seeds for the CPU fuzz target from the single-instruction tests:
// the first initial state of every family file, in the target's input form,
// starting at the instruction (the files' PC is 4 past it).
// usage: fuzz_cpu_seeds SST_DIR OUTPUT_DIR
#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sst/sst_format.h"

namespace {

void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

std::vector<uint8_t> seed_of(const sst_state &s) {
    std::vector<uint8_t> out;
    for (uint32_t d : s.d)
        put32(out, d);
    for (uint32_t a : s.a)
        put32(out, a);
    put32(out, s.usp);
    put32(out, s.ssp);
    out.push_back(uint8_t(s.sr >> 8));
    out.push_back(uint8_t(s.sr));
    put32(out, s.pc - 4);
    for (const sst_ram_word &w : s.ram) {
        out.push_back(uint8_t(w.address >> 16));
        out.push_back(uint8_t(w.address >> 8));
        out.push_back(uint8_t(w.address));
        out.push_back(uint8_t(w.value >> 8));
        out.push_back(uint8_t(w.value));
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: fuzz_cpu_seeds SST_DIR OUTPUT_DIR\n", stderr);
        return 1;
    }
    DIR *dir = opendir(argv[1]);
    if (!dir) return 1;
    int written = 0;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 9 || name.compare(name.size() - 9, 9, ".json.bin") != 0) continue;
        std::vector<sst_test> tests;
        std::string error;
        if (!read_sst_file(std::string(argv[1]) + "/" + name, tests, &error) || tests.empty())
            continue;
        const std::vector<uint8_t> seed = seed_of(tests.front().initial);
        const std::string out = std::string(argv[2]) + "/sst-" + name.substr(0, name.size() - 9);
        if (FILE *f = std::fopen(out.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
            written++;
        }
    }
    closedir(dir);
    std::printf("%d seeds written\n", written);
    return written > 0 ? 0 : 1;
}
