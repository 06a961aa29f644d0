// Buffers, bank rows and the bank table. The 256-bank map of the 24-bit bus is
// repeated for every value of address bits 31..24, so the accessors never mask:
// a map sets the bases of the first 16 MB, and those of each other mirror are
// filled in by the first access there that finds them 0.
#include "memory/memory.h"
#include "platform/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

alignas(64) uint8_t ram_storage[buffer_guard + ram_size + buffer_guard];
uint8_t *mac_ram;
low_ram_ends low_ram;
uint8_t *mac_rom;
uint8_t *scratch_mem;

const mem_bank *bank_table[bank_count];
uintptr_t bank_read_base[65536];
uintptr_t bank_write_base[65536];

namespace {

// The mirrors (address bits 31..24, 1 to 255) of each bank whose bases are
// filled in. Setting all of them at every map wrote the whole 1 MB of both
// tables, 256 pages that a start touched for the first time: a third of
// its time to the first instruction. A map clears only those filled.
uint64_t filled_mirrors[bank_count][4];

// For an access at addr that found its base 0: fills in both bases from the
// first 16 MB's when addr lies in another mirror of a bank that has any, not
// yet filled; false when there was nothing to fill (the access then calls
// the row, as it does in the first 16 MB).
[[gnu::noinline]] bool fill_mirror(uint32_t addr) {
    const uint32_t top = addr >> 24, bank = (addr >> 16) & 0xFF;
    const uintptr_t read = bank_read_base[bank], write = bank_write_base[bank];
    uint64_t &filled = filled_mirrors[bank][top >> 6];
    const uint64_t bit = uint64_t(1) << (top & 63);
    if (!top || (!read && !write) || (filled & bit)) return false;
    const uintptr_t offset = uintptr_t(top) << 24;
    bank_read_base[addr >> 16] = read ? read - offset : 0;
    bank_write_base[addr >> 16] = write ? write - offset : 0;
    filled |= bit;
    return true;
}

// The bases of a bank in every mirror back to 0, before it is mapped anew.
void clear_bases(uint32_t bank) {
    bank_read_base[bank] = bank_write_base[bank] = 0;
    for (uint32_t word = 0; word < 4; word++)
        for (uint64_t bits = filled_mirrors[bank][word]; bits; bits &= bits - 1) {
            const uint32_t top = word * 64 + uint32_t(__builtin_ctzll(bits));
            bank_read_base[top << 8 | bank] = bank_write_base[top << 8 | bank] = 0;
        }
    std::fill_n(filled_mirrors[bank], 4, 0);
}

struct guarded_buffer {
    const uint8_t *start;
    uint32_t size;
};
std::vector<guarded_buffer> guarded_buffers;

void stupid_message() {
    diag_guest_print(diag_err, "Your Mac program just did something terribly stupid\n");
}

uint32_t no_read(uint32_t) {
    return 0;
}
void no_write(uint32_t, uint32_t) {}

// The spare bytes hold the fetch guard's opcode in memory order.
void fill_with_guard_opcode(uint8_t *p) {
    const uint8_t word[2] = {uint8_t(fetch_guard_opcode >> 8), uint8_t(fetch_guard_opcode)};
    uint16_t host_order;
    std::memcpy(&host_order, word, 2);
    std::fill_n(reinterpret_cast<uint16_t *>(p), buffer_guard / 2, host_order);
}

} // namespace

uint8_t *allocate_guarded_buffer(uint32_t size) {
    auto *block = static_cast<uint8_t *>(std::calloc(size_t(size) + 2 * buffer_guard, 1));
    if (!block) {
        diag_print(diag_err, "Not enough memory for the Macintosh.\n");
        diag_finish();
        std::exit(1);
    }
    uint8_t *const buffer = block + buffer_guard;
    fill_with_guard_opcode(block);
    fill_with_guard_opcode(buffer + size);
    guarded_buffers.push_back({buffer, size});
    return buffer;
}

uint8_t *clear_ram() {
    static bool first = true;
    uint8_t *const ram = ram_storage + buffer_guard;
    if (first) { // static storage starts cleared
        first = false;
        fill_with_guard_opcode(ram_storage);
        fill_with_guard_opcode(ram + ram_size);
        guarded_buffers.push_back({ram, ram_size});
    } else {
        std::memset(ram, 0, ram_size);
    }
    return ram;
}

namespace {

// A word or long whose bytes lie in two banks: as the 68000 makes it, of
// word accesses where its address is even, and of byte accesses where it is
// odd (the 68000 itself would take an address error there), each through
// the bank that holds it. Rare, and so out of the accessors' way.
[[gnu::noinline, gnu::cold]] uint32_t read_long_across_banks(uint32_t addr) {
    if (!(addr & 1)) return read_word(addr) << 16 | read_word(addr + 2);
    return read_byte(addr) << 24 | read_byte(addr + 1) << 16 | read_byte(addr + 2) << 8 |
           read_byte(addr + 3);
}
[[gnu::noinline, gnu::cold]] uint32_t read_word_across_banks(uint32_t addr) {
    return read_byte(addr) << 8 | read_byte(addr + 1);
}
[[gnu::noinline, gnu::cold]] void write_long_across_banks(uint32_t addr, uint32_t v) {
    if (!(addr & 1)) {
        write_word(addr, v >> 16);
        write_word(addr + 2, v);
        return;
    }
    for (uint32_t i = 0; i < 4; i++)
        write_byte(addr + i, v >> (24 - 8 * i));
}
[[gnu::noinline, gnu::cold]] void write_word_across_banks(uint32_t addr, uint32_t v) {
    write_byte(addr, v >> 8);
    write_byte(addr + 1, v);
}

// The offset in its bank above which a word or a long runs into the next.
constexpr uint16_t last_word_offset = 0xFFFE, last_long_offset = 0xFFFC;

} // namespace

namespace {

// The rest of each way: a word or long across a bank's end, a mirror's
// bases not yet filled in, a row of another kind. Apart, so that the way
// through a base needs no stack frame.
[[gnu::noinline]] uint32_t read_long_elsewhere(uint32_t addr) {
    if (uint16_t(addr) > last_long_offset) return read_long_across_banks(addr);
    if (addr >> 24 && fill_mirror(addr)) return read_long_past_low_ram(addr);
    return bank_row(addr).read_long(addr);
}
[[gnu::noinline]] uint32_t read_word_elsewhere(uint32_t addr) {
    if (uint16_t(addr) > last_word_offset) return read_word_across_banks(addr);
    if (addr >> 24 && fill_mirror(addr)) return read_word_past_low_ram(addr);
    return bank_row(addr).read_word(addr);
}
[[gnu::noinline]] uint32_t read_byte_elsewhere(uint32_t addr) {
    if (addr >> 24 && fill_mirror(addr)) return read_byte_past_low_ram(addr);
    return bank_row(addr).read_byte(addr);
}
[[gnu::noinline]] void write_long_elsewhere(uint32_t addr, uint32_t v) {
    if (uint16_t(addr) > last_long_offset) return write_long_across_banks(addr, v);
    if (addr >> 24 && fill_mirror(addr)) return write_long_past_low_ram(addr, v);
    bank_row(addr).write_long(addr, v);
}
[[gnu::noinline]] void write_word_elsewhere(uint32_t addr, uint32_t v) {
    if (uint16_t(addr) > last_word_offset) return write_word_across_banks(addr, v);
    if (addr >> 24 && fill_mirror(addr)) return write_word_past_low_ram(addr, v);
    bank_row(addr).write_word(addr, v);
}
[[gnu::noinline]] void write_byte_elsewhere(uint32_t addr, uint32_t v) {
    if (addr >> 24 && fill_mirror(addr)) return write_byte_past_low_ram(addr, v);
    bank_row(addr).write_byte(addr, v);
}

} // namespace

uint32_t read_long_past_low_ram(uint32_t addr) {
    const uintptr_t base = bank_read_base[addr >> 16];
    if (__builtin_expect(base != 0 && uint16_t(addr) <= last_long_offset, 1))
        return load_big_endian<4>(read_host(base, addr));
    return read_long_elsewhere(addr);
}
uint32_t read_word_past_low_ram(uint32_t addr) {
    const uintptr_t base = bank_read_base[addr >> 16];
    if (__builtin_expect(base != 0 && uint16_t(addr) <= last_word_offset, 1))
        return load_big_endian<2>(read_host(base, addr));
    return read_word_elsewhere(addr);
}
uint32_t read_byte_past_low_ram(uint32_t addr) {
    if (const uintptr_t base = bank_read_base[addr >> 16]; __builtin_expect(base != 0, 1))
        return load_big_endian<1>(read_host(base, addr));
    return read_byte_elsewhere(addr);
}
void write_long_past_low_ram(uint32_t addr, uint32_t v) {
    const uintptr_t base = bank_write_base[addr >> 16];
    if (__builtin_expect(base != 0 && uint16_t(addr) <= last_long_offset, 1))
        return store_big_endian<4>(write_host(base, addr), v);
    write_long_elsewhere(addr, v);
}
void write_word_past_low_ram(uint32_t addr, uint32_t v) {
    const uintptr_t base = bank_write_base[addr >> 16];
    if (__builtin_expect(base != 0 && uint16_t(addr) <= last_word_offset, 1))
        return store_big_endian<2>(write_host(base, addr), v);
    write_word_elsewhere(addr, v);
}
void write_byte_past_low_ram(uint32_t addr, uint32_t v) {
    if (const uintptr_t base = bank_write_base[addr >> 16]; __builtin_expect(base != 0, 1))
        return store_big_endian<1>(write_host(base, addr), v);
    write_byte_elsewhere(addr, v);
}

uint8_t *xlate_through_row(uint32_t addr) {
    if (addr >> 24 && fill_mirror(addr)) return xlate(addr);
    return bank_row(addr).xlate(addr);
}

uint32_t bank_map_generation;

namespace {

bool is_buffer_edge(uintptr_t host, bool end) {
    for (const auto &b : guarded_buffers)
        if (host == uintptr_t(b.start) + (end ? b.size : 0)) return true;
    return false;
}

// Host address of the first byte of bank b of buffer memory, 0 for a bank
// that calls its row.
uintptr_t bank_host_start(uint32_t b) {
    const uintptr_t base = bank_read_base[b & 0xFF];
    return base ? base + ((b & 0xFF) << 16) : 0;
}

} // namespace

bool bank_map_is_contiguous() {
    for (uint32_t b = 0; b < 256; b++) {
        const uintptr_t start = bank_host_start(b);
        if (!start) continue;
        const uintptr_t next = bank_host_start(b + 1), end = start + 0x10000;
        if (next != end && !is_buffer_edge(end, true)) return false;
        const uintptr_t previous = bank_host_start(b - 1);
        if (previous + 0x10000 != start && !is_buffer_edge(start, false)) return false;
    }
    return true;
}

bool in_buffer_guard(const uint8_t *p) {
    for (const auto &b : guarded_buffers) {
        const uintptr_t start = uintptr_t(b.start), at = uintptr_t(p);
        if (at + buffer_guard >= start && at < start) return true;
        if (at >= start + b.size && at < start + b.size + buffer_guard) return true;
    }
    return false;
}

// Stands for host memory behind unmapped and VIA addresses: a jump there
// executes zero words (as a bus that reads 0 would) until the guard resyncs.
uint8_t *unmapped_area() {
    static uint8_t *const area = allocate_guarded_buffer(0x10000);
    return area;
}

namespace {

// Operations of the rows that have no buffer behind them.
uint8_t *unmapped_xlate(uint32_t addr) {
    stupid_message();
    return unmapped_area() + (addr & 0xFFFF);
}

bool unmapped_check(uint32_t, uint32_t) {
    return false;
}

uint8_t unmapped_peek(uint32_t) {
    return 0;
}

} // namespace

const mem_bank ram_bank = buffer_row<&mac_ram, ram_size - 1, true>::row();
const mem_bank rom_bank = buffer_row<&mac_rom, rom_size - 1, false>::row();
const mem_bank scratch_bank = buffer_row<&scratch_mem, scratch_size - 1, true>::row();
const mem_bank unmapped_bank = {no_read,  no_read,        no_read,        no_write,      no_write,
                                no_write, unmapped_xlate, unmapped_check, unmapped_peek, nullptr};

namespace {

// One copy of every distinct row ever mapped, at a stable address.
std::deque<mem_bank> row_copies;

const mem_bank *row_copy(const mem_bank &row) {
    for (const mem_bank &r : row_copies)
        if (std::memcmp(&r, &row, sizeof row) == 0) return &r;
    return &row_copies.emplace_back(row);
}

bool reads_directly(const mem_bank &row) {
    const direct_buffer *d = row.direct;
    return d && row.read_long == d->read_long && row.read_word == d->read_word &&
           row.read_byte == d->read_byte;
}

bool writes_directly(const mem_bank &row) {
    const direct_buffer *d = row.direct;
    return d && d->writable && row.write_long == d->write_long && row.write_word == d->write_word &&
           row.write_byte == d->write_byte;
}

// The base of bank b of a buffer row: host address minus 68000 address. A
// buffer smaller than a bank, or a base that happens to be 0 (which means
// "call the row"), keeps the row's own operations.
uintptr_t direct_base(const direct_buffer &d, uint32_t bank) {
    if (d.mask < 0xFFFF) return 0;
    const uint32_t start = bank << 16;
    return uintptr_t(*d.buffer + (start & d.mask)) - start;
}

void map_direct_bases(const mem_bank &row, uint32_t first, uint32_t count) {
    const bool reads = reads_directly(row), writes = writes_directly(row);
    if (!reads && !writes) return;
    // The first 16 MB only: the other mirrors are filled in when first used.
    for (uint32_t b = first; b < first + count; b++) {
        const uintptr_t base = direct_base(*row.direct, b);
        if (!base) continue;
        if (reads) bank_read_base[b] = base;
        if (writes) bank_write_base[b] = base;
    }
}

// The banks from 0 up that are RAM at its own address, inline both ways.
void find_low_ram() {
    const uintptr_t base = uintptr_t(ram_storage + buffer_guard);
    uint32_t banks = 0;
    while (banks < ram_size >> 16 && bank_read_base[banks] == base &&
           bank_write_base[banks] == base)
        banks++;
    const uint32_t end = banks << 16;
    low_ram = {end, end ? end - 1 : 0, end ? end - 3 : 0, end ? end - movem_window : 0};
}

} // namespace

namespace {

// Where each buffer's tail lies and the 68000 address it copies; reached
// is false for a buffer whose end no bank reaches (unmapped space's own
// area among them), whose tail reads as a bus without memory does: 0.
struct buffer_tail {
    uint8_t *at;
    uint32_t next;
    bool reached;
};
std::vector<buffer_tail> buffer_tails;

void find_buffer_tails() {
    buffer_tails.clear();
    for (const auto &b : guarded_buffers) {
        const uintptr_t end = uintptr_t(b.start) + b.size;
        buffer_tail t{const_cast<uint8_t *>(b.start) + b.size, 0, false};
        for (uint32_t bank = 0; bank < 256 && !t.reached; bank++) {
            const uintptr_t start = bank_host_start(bank);
            if (start && start + 0x10000 == end) t = {t.at, ((bank + 1) & 0xFF) << 16, true};
        }
        buffer_tails.push_back(t);
    }
}

} // namespace

void refresh_buffer_tails() {
    for (const buffer_tail &t : buffer_tails)
        for (uint32_t i = 0; i < buffer_tail_bytes; i++) {
            // A bank not yet mapped (while the first map is being made) reads 0.
            const mem_bank *next = t.reached ? bank_table[((t.next + i) >> 16) & 0xFF] : nullptr;
            t.at[i] = next ? next->peek(t.next + i) : 0;
        }
}

void map_banks(const mem_bank &row, uint32_t first, uint32_t count) {
    bank_map_generation++;
    const mem_bank *copy = row_copy(row);
    for (uint32_t b = first; b < first + count; b++)
        bank_table[b] = copy;
    for (uint32_t b = first; b < first + count; b++)
        clear_bases(b);
    map_direct_bases(row, first, count);
    find_low_ram();
    find_buffer_tails();
    refresh_buffer_tails();
}
