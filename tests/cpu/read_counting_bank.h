// A bank of the test RAM whose reads are counted: shows that an instruction
// writes memory without reading it, or reads no operand at all.
#pragma once

#include "cpu_fixture.h"

inline int reads_seen;

inline uint32_t counted_read_byte(uint32_t addr) {
    reads_seen++;
    return low_ram_row::read_byte(addr);
}
inline uint32_t counted_read_word(uint32_t addr) {
    reads_seen++;
    return low_ram_row::read_word(addr);
}
inline uint32_t counted_read_long(uint32_t addr) {
    reads_seen++;
    return low_ram_row::read_long(addr);
}

// The 64 KB at this address count their reads once map_counted_bank ran.
constexpr uint32_t counted = 0x200000;

inline void map_counted_bank() {
    mem_bank row = low_ram_row::row();
    row.read_byte = counted_read_byte;
    row.read_word = counted_read_word;
    row.read_long = counted_read_long;
    map_banks(row, counted >> 16, 1);
    reads_seen = 0;
}
