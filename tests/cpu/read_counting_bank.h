// A bank of the test RAM whose reads are counted: shows that an instruction
// writes memory without reading it, or reads no operand at all.
#pragma once

#include "cpu_fixture.h"

inline int reads_seen;

inline uint32_t counted_bget(uint32_t addr) {
    reads_seen++;
    return test_ram_row::read_byte(addr);
}
inline uint32_t counted_wget(uint32_t addr) {
    reads_seen++;
    return test_ram_row::read_word(addr);
}
inline uint32_t counted_lget(uint32_t addr) {
    reads_seen++;
    return test_ram_row::read_long(addr);
}

// The 64 KB at this address count their reads once map_counted_bank ran.
constexpr uint32_t counted = 0x200000;

inline void map_counted_bank() {
    mem_bank row = test_ram_row::row();
    row.read_byte = counted_bget;
    row.read_word = counted_wget;
    row.read_long = counted_lget;
    map_banks(row, counted >> 16, 1);
    reads_seen = 0;
}
