// Reader of the single-instruction test files (<family>.json.bin): processor
// state before and after one instruction, and the bus cycles in between.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sst_ram_word {
    uint32_t address;
    uint16_t value;
};

struct sst_state {
    uint32_t d[8];
    uint32_t a[7];
    uint32_t usp, ssp, sr, pc;
    uint32_t prefetch[2];
    std::vector<sst_ram_word> ram;
};

struct sst_test {
    std::string name;
    sst_state initial, final;
    bool address_error; // a read or write cycle that raised an address error
};

// Reads every test of one file; false (with a message in *error) when the
// file is not in the expected format.
bool read_sst_file(const std::string &path, std::vector<sst_test> &tests, std::string *error);
