// Buffers, bank rows and the bank table. The 256-bank map of the 24-bit bus is
// repeated for every value of address bits 31..24, so the accessors never mask.
#include "memory/memory.h"
#include "platform/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

uint8_t *mac_ram;
uint8_t *mac_rom;
uint8_t *scratch_mem;

const mem_bank *bank_table[bank_count];
uintptr_t bank_read_base[65536];
uintptr_t bank_write_base[65536];

namespace {

struct guarded_buffer {
    const uint8_t *start;
    uint32_t size;
};
std::vector<guarded_buffer> guarded_buffers;

void stupid_message() {
    diag_print(diag_err, "Your Mac program just did something terribly stupid\n");
}

uint32_t no_read(uint32_t) {
    return 0;
}
void no_write(uint32_t, uint32_t) {}

} // namespace

uint8_t *allocate_guarded_buffer(uint32_t size) {
    auto *buffer = static_cast<uint8_t *>(std::calloc(size + buffer_guard, 1));
    if (!buffer) {
        diag_print(diag_err, "Not enough memory for the Macintosh.\n");
        diag_finish();
        std::exit(1);
    }
    for (uint32_t i = 0; i < buffer_guard; i += 2) {
        buffer[size + i] = uint8_t(fetch_guard_opcode >> 8);
        buffer[size + i + 1] = uint8_t(fetch_guard_opcode);
    }
    guarded_buffers.push_back({buffer, size});
    return buffer;
}

bool in_buffer_guard(const uint8_t *p) {
    for (const auto &b : guarded_buffers)
        if (p >= b.start + b.size && p < b.start + b.size + buffer_guard) return true;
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

} // namespace

void map_banks(const mem_bank &row, uint32_t first, uint32_t count) {
    const mem_bank *copy = row_copy(row);
    const bool reads = reads_directly(row), writes = writes_directly(row);
    for (uint32_t b = first; b < first + count; b++)
        bank_table[b] = copy;
    for (uint32_t top = 0; top < 256; top++) {
        for (uint32_t b = first; b < first + count; b++) {
            const uint32_t bank = top << 8 | b;
            bank_read_base[bank] = reads ? direct_base(*row.direct, bank) : 0;
            bank_write_base[bank] = writes ? direct_base(*row.direct, bank) : 0;
        }
    }
}
