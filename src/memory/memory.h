// The 24-bit Macintosh address space: three host buffers, the rows of bank
// operations, the bank table and the per-bank host bases. The accessors
// reach low RAM inline and the rest of buffer memory through the bases.
// Memory holds Macintosh (big-endian) byte order; the accessors swap.
//
// Who touches what, on which thread:
// - The 68000 thread owns the contents of every buffer and the map (the
//   bank table, the bases, low_ram): it alone writes guest memory, with
//   plain stores, and changes the map (a device's map_banks, a reset) while
//   it runs. Start-up and shutdown do both while that thread does not run.
// - Every other thread (the front end's, which draws the screen and follows
//   the cursor) reads guest RAM only through read_shared and the reads built
//   on it, below: they read RAM at its fixed host address, never through the
//   map, so that no change of the map is ever read half made. What they read
//   may be a moment old or half of one frame's drawing, which the next read
//   makes good; they never write.
// - Everything else here (peek_byte, the accessors, xlate) is the 68000
//   thread's, or anyone's while it is held (a pause, cpu_held) or stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// ---- banks.cpp: buffers, bank rows, bank table, map_banks, init_memory ----

constexpr uint32_t ram_size = 0x400000;    // 4 MB
constexpr uint32_t rom_size = 0x80000;     // 512 KB
constexpr uint32_t scratch_size = 0x10000; // 64 KB

// Every buffer lies between two runs of this many spare bytes, so that a
// word or long read at the last byte, the extension words of an instruction
// at the end, and the fetch pointer after any relative branch (at most 32 KB
// away, from anywhere in the buffer) stay in host memory. Writes never reach
// them (a write across the end keeps only its bytes inside the buffer), and
// the fetch guard does not rely on what they hold: see in_buffer_guard.
constexpr uint32_t buffer_guard = 0x10000;

// The word the spare bytes hold: an emulator opcode of the F-line range that
// the CPU binds to its own handler, whatever the decoder makes of it.
constexpr uint16_t fetch_guard_opcode = 0xFF0F;

// The first bytes of the spare run behind a buffer are instead a copy of
// what the 68000 address after the buffer's end reads (through the bank that
// holds it; 0 where no bank reaches the end), so that the extension words of
// an instruction at a buffer's end, which the CPU reads through its fetch
// pointer, are those of the next bank: 8 bytes at the most, and the word
// after them. The guard proper starts behind the copy.
constexpr uint32_t buffer_tail_bytes = 16;
// Copies them again from the banks as they now read. map_banks does it; so
// does every run of the CPU, for what a test, a loader or the debugger wrote
// into the next bank's memory behind its back. (The neighbours on the
// machine's map, the ROM and unmapped space, do not change while it runs.)
void refresh_buffer_tails();

extern uint8_t *mac_ram;
extern uint8_t *mac_rom;
extern uint8_t *scratch_mem;

// RAM has a fixed host address, its spare bytes around it: mac_ram points
// at ram_storage + buffer_guard.
extern uint8_t ram_storage[buffer_guard + ram_size + buffer_guard];

// How far from 68000 address 0 the banks are RAM at its own address, read
// and written inline (all of RAM on the machine's map; less where a row of
// another kind covers a low bank). The accessors reach the addresses below
// these ends with no table at all. The ends for words and longs leave out
// the last one and three bytes, whose accesses would run on into the next
// bank (the ROM, on the machine's map); each is 0 when nothing is.
struct low_ram_ends {
    uint32_t byte_access;
    uint32_t word_access;
    uint32_t long_access;
    // Below it, an address has movem_window bytes of low RAM from it on.
    uint32_t window_start;
};
// The most bytes a MOVEM transfers: 16 long registers.
constexpr uint32_t movem_window = 64;
extern low_ram_ends low_ram;

// Only for an address below one of those ends, none of which passes RAM's.
// Added as an integer to the buffer's fixed address: the spare bytes'
// offset then stays in the load's displacement. (Pointer arithmetic with a
// bound on addr let GCC add the offset to addr first, one more instruction
// on every access, and without the bound it sees an index past the array.)
inline uint8_t *low_ram_host(uint32_t addr) {
    return reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(ram_storage + buffer_guard) +
                                       addr);
}

struct mem_bank;

// What the accessors need to reach a buffer row's memory without calling
// it: the buffer, the mask that reduces an address to an offset in it, and
// the row's own operations, by which map_banks recognises a row that still
// has them (a row copied and given other reads or writes goes through its
// operations again).
struct direct_buffer {
    uint8_t **buffer;
    uint32_t mask;
    bool writable;
    uint32_t (*read_long)(uint32_t addr);
    uint32_t (*read_word)(uint32_t addr);
    uint32_t (*read_byte)(uint32_t addr);
    void (*write_long)(uint32_t addr, uint32_t value);
    void (*write_word)(uint32_t addr, uint32_t value);
    void (*write_byte)(uint32_t addr, uint32_t value);
};

// A row of operations. map_banks keeps one copy of each distinct row and
// points the banks at it.
struct mem_bank {
    uint32_t (*read_long)(uint32_t addr);
    uint32_t (*read_word)(uint32_t addr);
    uint32_t (*read_byte)(uint32_t addr);
    void (*write_long)(uint32_t addr, uint32_t value);
    void (*write_word)(uint32_t addr, uint32_t value);
    void (*write_byte)(uint32_t addr, uint32_t value);
    // Host address of a 68000 address, for bulk copies and the fetch pointer.
    uint8_t *(*xlate)(uint32_t addr);
    // True when size bytes from addr lie inside the row's host memory.
    bool (*check)(uint32_t addr, uint32_t size);
    // A byte as memory holds it, without any side effect or message: for the
    // debugger and the disassembler.
    uint8_t (*peek)(uint32_t addr);
    // Set by buffer rows: lets the accessors read and write the buffer inline.
    const direct_buffer *direct;
};

// One row per 64 KB bank of the 24-bit space: the top byte of a 32-bit
// address is not wired, so every 16 MB mirror shares these 256.
constexpr uint32_t bank_count = 256;
extern const mem_bank *bank_table[bank_count];
inline const mem_bank &bank_row(uint32_t addr) {
    return *bank_table[(addr >> 16) & (bank_count - 1)];
}

// Per bank, the value that added to a 68000 address gives its host address,
// for banks whose row reads (or writes) plain buffer memory; 0 for every
// other bank, whose accesses call the row. (Low RAM's bases are what make it
// low RAM: see low_ram_ends.) A word or long that runs past a bank's end
// never goes through its base: it is split at the end, and each part goes
// through the bank that holds it. Above the first 16 MB a mirror's bases are
// 0 until its first access out of line fills them in (banks.cpp).
extern uintptr_t bank_read_base[65536];
extern uintptr_t bank_write_base[65536];

extern const mem_bank ram_bank;
extern const mem_bank rom_bank;
extern const mem_bank scratch_bank;
extern const mem_bank unmapped_bank;

// Sets banks first .. first+count-1 of every 16 MB mirror to a copy of row.
// Devices map their own rows with it, after init_memory.
void map_banks(const mem_bank &row, uint32_t first, uint32_t count);

// True when a relative branch may simply move the fetch pointer by its
// displacement: wherever two neighbouring banks of buffer memory meet, the
// host memory of one runs on into the other's, or ends at its buffer's edge,
// where the spare bytes around it stop the fetch. (Banks of other rows fetch
// from unmapped_area, which has the same spare bytes.) The map of the
// machine is; a test that maps a bank of its own into the middle of a buffer
// may not be. bank_map_generation counts the changes of the map.
bool bank_map_is_contiguous();
extern uint32_t bank_map_generation;

// Host memory that stands for unmapped and device addresses.
uint8_t *unmapped_area();

// Allocates a buffer of size bytes plus its spare bytes, cleared.
uint8_t *allocate_guarded_buffer(uint32_t size);
// RAM, cleared: its own storage with the same spare bytes.
uint8_t *clear_ram();

// True when host pointer p lies in the spare bytes before or behind one of
// the buffers (or the area that stands for unmapped memory): sequential
// fetch, or a relative branch, has left the buffer it started in.
bool in_buffer_guard(const uint8_t *p);

// A row over a buffer reached through *Buffer, offsets reduced with Mask.
template <uint8_t **Buffer, uint32_t Mask, bool Writable> struct buffer_row {
    static uint8_t *at(uint32_t addr) { return *Buffer + (addr & Mask); }
    static uint32_t read_long(uint32_t addr) {
        const uint8_t *p = at(addr);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    static uint32_t read_word(uint32_t addr) {
        const uint8_t *p = at(addr);
        return uint32_t(p[0]) << 8 | p[1];
    }
    static uint32_t read_byte(uint32_t addr) { return *at(addr); }
    static void write_long(uint32_t addr, uint32_t v) {
        if constexpr (Writable) {
            uint8_t *p = at(addr);
            if ((addr & Mask) <= Mask - 3) {
                p[0] = uint8_t(v >> 24);
                p[1] = uint8_t(v >> 16);
                p[2] = uint8_t(v >> 8);
                p[3] = uint8_t(v);
                return;
            }
            for (uint32_t i = 0; i <= Mask - (addr & Mask); i++) // only what fits
                p[i] = uint8_t(v >> (24 - 8 * i));
        }
    }
    static void write_word(uint32_t addr, uint32_t v) {
        if constexpr (Writable) {
            uint8_t *p = at(addr);
            p[0] = uint8_t(v >> 8);
            if ((addr & Mask) != Mask) p[1] = uint8_t(v);
        }
    }
    static void write_byte(uint32_t addr, uint32_t v) {
        if constexpr (Writable) *at(addr) = uint8_t(v);
    }
    static uint8_t *xlate(uint32_t addr) { return at(addr); }
    // Strict: a range that ends exactly at the buffer's end counts as outside.
    // Written so that no size, however large, can wrap around.
    static bool check(uint32_t addr, uint32_t size) { return size < Mask + 1 - (addr & Mask); }
    static uint8_t peek(uint32_t addr) { return *at(addr); }

    static constexpr direct_buffer direct{Buffer,    Mask,       Writable,   read_long, read_word,
                                          read_byte, write_long, write_word, write_byte};

    static constexpr mem_bank row() {
        return {read_long,  read_word, read_byte, write_long, write_word,
                write_byte, xlate,     check,     peek,       &direct};
    }
};

// ---- accessors: low RAM inline, everything else out of line ----

// The accessors' way above low RAM: a bank's buffer through its base, or
// else the bank's row. Out of line, so that the inline way keeps nothing of
// it in registers.
uint32_t read_long_past_low_ram(uint32_t addr);
uint32_t read_word_past_low_ram(uint32_t addr);
uint32_t read_byte_past_low_ram(uint32_t addr);
void write_long_past_low_ram(uint32_t addr, uint32_t v);
void write_word_past_low_ram(uint32_t addr, uint32_t v);
void write_byte_past_low_ram(uint32_t addr, uint32_t v);
uint8_t *xlate_through_row(uint32_t addr);

inline const uint8_t *read_host(uintptr_t base, uint32_t addr) {
    return reinterpret_cast<const uint8_t *>(base + addr);
}
inline uint8_t *write_host(uintptr_t base, uint32_t addr) {
    return reinterpret_cast<uint8_t *>(base + addr);
}

// Memory as the host holds it, big-endian, at a host pointer into buffer
// memory: 1, 2 or 4 bytes.
template <int Bytes> inline uint32_t load_big_endian(const uint8_t *p) {
    if constexpr (Bytes == 1) {
        return *p;
    } else if constexpr (Bytes == 2) {
        uint16_t raw;
        std::memcpy(&raw, p, 2);
        return __builtin_bswap16(raw);
    } else {
        static_assert(Bytes == 4);
        uint32_t raw;
        std::memcpy(&raw, p, 4);
        return __builtin_bswap32(raw);
    }
}
// Guest memory as 16- and 32-bit values at any alignment (a PC, an address
// can be odd): members of packed records, whose alignment of 1 both GCC and
// clang (and clang's alignment sanitizer) honour; an aligned(1) typedef is
// one that clang does not accept as lowering it.
struct [[gnu::packed]] guest_word {
    uint16_t value;
};
struct [[gnu::packed]] guest_long {
    uint32_t value;
};

// The same through a bank's base, as 16- and 32-bit loads: a load through a
// byte pointer may read any object as far as the compiler knows (the fetch
// pointer in cpu_regs among them, which it must then keep stored across the
// load); a load of a 16- or 32-bit integer cannot read a pointer. A byte is
// the first of a 16-bit load: every buffer has spare bytes behind its end.
template <int Bytes> inline uint32_t load_big_endian_from_base(const uint8_t *p) {
    if constexpr (Bytes == 4) {
        return __builtin_bswap32(reinterpret_cast<const guest_long *>(p)->value);
    } else {
        const uint32_t word = __builtin_bswap16(reinterpret_cast<const guest_word *>(p)->value);
        if constexpr (Bytes == 2)
            return word;
        else
            return word >> 8;
    }
}

template <int Bytes> inline void store_big_endian(uint8_t *p, uint32_t v) {
    if constexpr (Bytes == 1) {
        *p = uint8_t(v);
    } else if constexpr (Bytes == 2) {
        const uint16_t raw = __builtin_bswap16(uint16_t(v));
        std::memcpy(p, &raw, 2);
    } else {
        static_assert(Bytes == 4);
        const uint32_t raw = __builtin_bswap32(v);
        std::memcpy(p, &raw, 4);
    }
}

[[gnu::always_inline]] inline uint32_t read_long(uint32_t addr) {
    if (__builtin_expect(addr < low_ram.long_access, 1))
        return load_big_endian<4>(low_ram_host(addr));
    return read_long_past_low_ram(addr);
}
[[gnu::always_inline]] inline uint32_t read_word(uint32_t addr) {
    if (__builtin_expect(addr < low_ram.word_access, 1))
        return load_big_endian<2>(low_ram_host(addr));
    return read_word_past_low_ram(addr);
}
[[gnu::always_inline]] inline uint32_t read_byte(uint32_t addr) {
    if (__builtin_expect(addr < low_ram.byte_access, 1))
        return load_big_endian<1>(low_ram_host(addr));
    return read_byte_past_low_ram(addr);
}
[[gnu::always_inline]] inline void write_long(uint32_t addr, uint32_t v) {
    if (__builtin_expect(addr < low_ram.long_access, 1))
        return store_big_endian<4>(low_ram_host(addr), v);
    write_long_past_low_ram(addr, v);
}
[[gnu::always_inline]] inline void write_word(uint32_t addr, uint32_t v) {
    if (__builtin_expect(addr < low_ram.word_access, 1))
        return store_big_endian<2>(low_ram_host(addr), v);
    write_word_past_low_ram(addr, v);
}
[[gnu::always_inline]] inline void write_byte(uint32_t addr, uint32_t v) {
    if (__builtin_expect(addr < low_ram.byte_access, 1))
        return store_big_endian<1>(low_ram_host(addr), v);
    write_byte_past_low_ram(addr, v);
}
// True when the size bytes from addr (size at least 1) lie in one 64 KB
// bank: they neither cross a bank's end nor wrap around.
inline bool in_one_bank(uint32_t addr, uint32_t size) {
    return ((addr ^ (addr + (size - 1))) >> 16) == 0;
}

// True when the size bytes from addr lie below end; no overflow for any size.
inline bool below(uint32_t addr, uint32_t size, uint32_t end) {
    return addr < end && size <= end - addr;
}

// Host memory for the size bytes from addr when they lie in low RAM or in
// one bank of buffer memory that is read (or written) inline; null
// otherwise, and each access must then go through the accessors.
inline const uint8_t *direct_read_span(uint32_t addr, uint32_t size) {
    if (below(addr, size, low_ram.byte_access)) return low_ram_host(addr);
    const uintptr_t base = in_one_bank(addr, size) ? bank_read_base[addr >> 16] : 0;
    return base ? read_host(base, addr) : nullptr;
}
inline uint8_t *direct_write_span(uint32_t addr, uint32_t size) {
    if (below(addr, size, low_ram.byte_access)) return low_ram_host(addr);
    const uintptr_t base = in_one_bank(addr, size) ? bank_write_base[addr >> 16] : 0;
    return base ? write_host(base, addr) : nullptr;
}

// The same for bytes that are read and then written back: a bank whose
// buffer is read and written inline alike.
inline uint8_t *direct_modify_span(uint32_t addr, uint32_t size) {
    if (below(addr, size, low_ram.byte_access)) return low_ram_host(addr);
    if (!in_one_bank(addr, size)) return nullptr;
    const uintptr_t base = bank_write_base[addr >> 16];
    return base && base == bank_read_base[addr >> 16] ? write_host(base, addr) : nullptr;
}

// Buffer memory directly, as its row would translate it.
[[gnu::always_inline]] inline uint8_t *xlate(uint32_t addr) {
    if (const uintptr_t base = bank_read_base[addr >> 16]; __builtin_expect(base != 0, 1))
        return reinterpret_cast<uint8_t *>(base + addr);
    return xlate_through_row(addr);
}
inline bool check(uint32_t addr, uint32_t size) {
    return bank_row(addr).check(addr, size);
}
inline uint8_t peek_byte(uint32_t addr) {
    return bank_row(addr).peek(addr);
}

// ---- shared_reads.cpp: guest RAM as another thread reads it ----

// Copies size bytes from from, a host pointer into RAM (mac_ram + address,
// as xlate gives it for a RAM address; the bytes must lie in RAM), to out,
// while the 68000 may be writing them. Each aligned word is read whole, with
// a relaxed atomic load: a value the 68000 stored, or the one before it,
// never a mix of the two, and never one the compiler reads twice or keeps
// from an earlier read. The 68000's stores stay plain, so that the CPU pays
// nothing for it; ThreadSanitizer, which would otherwise report each such
// pair, is told not to look inside this function. The one way for a thread
// other than the 68000's to read guest memory.
void read_shared(uint8_t *out, const uint8_t *from, size_t size);

// The same at a 68000 address of RAM: the size bytes from addr, each byte
// that lies outside RAM read as 0.
void read_shared_ram(uint8_t *out, uint32_t addr, uint32_t size);
inline uint32_t read_shared_ram_long(uint32_t addr) {
    uint8_t b[4];
    read_shared_ram(b, addr, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
inline uint8_t read_shared_ram_byte(uint32_t addr) {
    uint8_t b;
    read_shared_ram(&b, addr, 1);
    return b;
}

// ---- init_memory.cpp, rom_loader.cpp, rom_patches.cpp ----

// Allocates and clears the buffers, loads the ROM image from rom (which may
// be null: no ROM) and patches it, and maps the rows of RAM, ROM, scratch
// memory and the unmapped rest.
void init_memory(FILE *rom, bool say_missing = true);

// Reads the first 512 KB of rom into mac_rom; says on standard error why not
// ("No Macintosh ROM found." for a null rom, unless the opener has already
// said why the file could not be opened: say_missing false).
bool load_rom(FILE *rom, bool say_missing = true);
void patch_rom(uint8_t *rom);

// The layer's state at power-on, once init_memory has run: RAM and scratch
// memory cleared, the machine's rows (RAM, ROM, scratch, unmapped) over the
// whole map again; the ROM image stays as loaded. Devices map their own
// rows afterwards (reset_macservices_state). Nothing before init_memory.
void reset_memory_state();
