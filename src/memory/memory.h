// The 24-bit Macintosh address space: three host buffers, the rows of bank
// operations and the 65,536-entry bank table every access goes through.
// Memory holds Macintosh (big-endian) byte order; the accessors swap.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- banks.cpp: buffers, bank rows, bank table, map_banks, init_memory ----

constexpr uint32_t ram_size = 0x400000;    // 4 MB
constexpr uint32_t rom_size = 0x80000;     // 512 KB
constexpr uint32_t scratch_size = 0x10000; // 64 KB

// Every buffer is followed by this many spare bytes, so that a word or long at
// the last byte, and the extension words of an instruction at the end, stay in
// host memory. The spare bytes hold ILLEGAL opcodes, which lets the
// illegal-instruction path notice a fetch that ran off the end. A write that
// straddles the end spills into the first three of them; the ILLEGAL words
// behind those still stop the fetch well inside the spare bytes.
constexpr uint32_t buffer_guard = 32;

extern uint8_t *mac_ram;
extern uint8_t *mac_rom;
extern uint8_t *scratch_mem;

// A row of operations; every bank_table entry holds a whole copy of one.
// Aligned to a power of two, so that finding an address's entry is one shift.
struct alignas(128) mem_bank {
    uint32_t (*fetch_long)(uint32_t addr);
    uint32_t (*fetch_word)(uint32_t addr);
    uint32_t (*lget)(uint32_t addr);
    uint32_t (*wget)(uint32_t addr);
    uint32_t (*bget)(uint32_t addr);
    void (*lput)(uint32_t addr, uint32_t value);
    void (*wput)(uint32_t addr, uint32_t value);
    void (*bput)(uint32_t addr, uint32_t value);
    uint8_t *(*xlate)(uint32_t addr);
    bool (*check)(uint32_t addr, uint32_t size);
};

extern mem_bank bank_table[65536];

extern const mem_bank ram_bank;
extern const mem_bank rom_bank;
extern const mem_bank scratch_bank;
extern const mem_bank unmapped_bank;
extern mem_bank via_bank; // its data operations belong to the VIA

// Sets banks first .. first+count-1 of every 16 MB mirror to a copy of row.
void map_banks(const mem_bank &row, uint32_t first, uint32_t count);

// Host memory that stands for unmapped and VIA addresses.
uint8_t *unmapped_area();

// Allocates a buffer of size bytes plus its guard of ILLEGAL words.
uint8_t *allocate_guarded_buffer(uint32_t size);

// True when host pointer p lies in the spare bytes behind one of the buffers
// (or behind the area that stands for unmapped memory): sequential fetch has
// run off the buffer it started in.
bool in_buffer_guard(const uint8_t *p);

// A row over a buffer reached through *Buffer, offsets reduced with Mask.
template <uint8_t **Buffer, uint32_t Mask, bool Writable> struct buffer_row {
    static uint8_t *at(uint32_t addr) { return *Buffer + (addr & Mask); }
    static uint32_t lget(uint32_t addr) {
        const uint8_t *p = at(addr);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    static uint32_t wget(uint32_t addr) {
        const uint8_t *p = at(addr);
        return uint32_t(p[0]) << 8 | p[1];
    }
    static uint32_t bget(uint32_t addr) { return *at(addr); }
    static void lput(uint32_t addr, uint32_t v) {
        if constexpr (Writable) {
            uint8_t *p = at(addr);
            p[0] = uint8_t(v >> 24);
            p[1] = uint8_t(v >> 16);
            p[2] = uint8_t(v >> 8);
            p[3] = uint8_t(v);
        }
    }
    static void wput(uint32_t addr, uint32_t v) {
        if constexpr (Writable) {
            uint8_t *p = at(addr);
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v);
        }
    }
    static void bput(uint32_t addr, uint32_t v) {
        if constexpr (Writable) *at(addr) = uint8_t(v);
    }
    static uint8_t *xlate(uint32_t addr) { return at(addr); }
    // Strict: a range that ends exactly at the buffer's end counts as outside.
    static bool check(uint32_t addr, uint32_t size) { return (addr & Mask) + size < Mask + 1; }

    static constexpr mem_bank row() {
        return {lget, wget, lget, wget, bget, lput, wput, bput, xlate, check};
    }
};

// ---- accessors: one table lookup and one indirect call each ----

inline uint32_t read_long(uint32_t addr) {
    return bank_table[addr >> 16].lget(addr);
}
inline uint32_t read_word(uint32_t addr) {
    return bank_table[addr >> 16].wget(addr);
}
inline uint32_t read_byte(uint32_t addr) {
    return bank_table[addr >> 16].bget(addr);
}
inline void write_long(uint32_t addr, uint32_t v) {
    bank_table[addr >> 16].lput(addr, v);
}
inline void write_word(uint32_t addr, uint32_t v) {
    bank_table[addr >> 16].wput(addr, v);
}
inline void write_byte(uint32_t addr, uint32_t v) {
    bank_table[addr >> 16].bput(addr, v);
}
inline uint8_t *xlate(uint32_t addr) {
    return bank_table[addr >> 16].xlate(addr);
}
inline bool check(uint32_t addr, uint32_t size) {
    return bank_table[addr >> 16].check(addr, size);
}

// ---- init_memory.cpp, rom_loader.cpp, rom_patches.cpp ----

// Allocates and clears the buffers, loads and patches the ROM, maps the rows.
void init_memory();

bool load_rom();
void patch_rom(uint8_t *rom);
