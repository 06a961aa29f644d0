/*
 * Turns a test file held wholly in memory into sst_test records. After the file magic and a record
 * count, each record is a block holding nested blocks for the name, the initial state, the final
 * state and the bus transactions, in that order. One reader is passed down through the helpers and
 * carries the position and a failure flag. Each nested block must be read in sequence, since its
 * end is where the next one starts. The first bad block ends the load with a message.
 */
#include "sst_format.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t file_magic = 0x1A3F5D71;
constexpr uint32_t test_magic = 0xABC12367;
constexpr uint32_t name_magic = 0x89ABCDEF;
constexpr uint32_t state_magic = 0x01234567;
constexpr uint32_t transactions_magic = 0x456789AB;

// A bounded little-endian reader over the file's bytes.
struct reader {
    const std::vector<uint8_t> &bytes;
    size_t pos = 0;
    bool ok = true;

    // The bytes 71 5D 3F 1A give 0x1A3F5D71. A read past the end returns 0, leaves pos alone and
    // clears ok for good, so callers can read several fields and test ok once.
    uint32_t u(int n) {
        if (pos + size_t(n) > bytes.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; i++)
            v |= uint32_t(bytes[pos + size_t(i)]) << (8 * i);
        pos += size_t(n);
        return v;
    }
    uint32_t u32() { return u(4); }
    uint16_t u16() { return uint16_t(u(2)); }
    uint8_t u8() { return uint8_t(u(1)); }
};

// The size counts from the block's own start and includes this 8-byte header: a block at 100 with
// size 40 ends at 140.
bool read_block_header(reader &r, uint32_t magic, size_t *end) {
    const size_t start = r.pos;
    const uint32_t size = r.u32();
    if (r.u32() != magic || size < 8) return false;
    *end = start + size;
    return r.ok && *end <= r.bytes.size();
}

bool read_state(reader &r, sst_state &s) {
    size_t end;
    if (!read_block_header(r, state_magic, &end)) return false;
    for (auto &d : s.d)
        d = r.u32();
    for (auto &a : s.a)
        a = r.u32();
    s.usp = r.u32();
    s.ssp = r.u32();
    s.sr = r.u32();
    s.pc = r.u32();
    s.prefetch[0] = r.u32();
    s.prefetch[1] = r.u32();
    const uint32_t count = r.u32();
    // Each RAM entry takes 6 bytes, a 4-byte address and a 2-byte value, so a count the rest of
    // the file cannot hold is refused before resize allocates for it.
    if (!r.ok || count > (r.bytes.size() - r.pos) / 6) return false;
    s.ram.resize(count);
    for (auto &w : s.ram) {
        w.address = r.u32();
        w.value = r.u16();
    }
    r.pos = end;
    return r.ok;
}

bool read_transactions(reader &r, bool *address_error) {
    size_t end;
    if (!read_block_header(r, transactions_magic, &end)) return false;
    r.u32(); // total cycles
    const uint32_t count = r.u32();
    *address_error = false;
    for (uint32_t i = 0; i < count && r.ok; i++) {
        const uint8_t kind = r.u8();
        r.u32(); // duration
        // A kind other than 0 carries 20 more bytes, which are stepped over unread; the next read
        // notices if that went past the end.
        if (kind != 0) r.pos += 20;
        if (kind == 4 || kind == 5) *address_error = true;
    }
    r.pos = end;
    return r.ok;
}

bool read_test(reader &r, sst_test &t) {
    size_t test_end, name_end;
    if (!read_block_header(r, test_magic, &test_end)) return false;
    if (!read_block_header(r, name_magic, &name_end)) return false;
    const uint32_t n = r.u32();
    if (!r.ok || r.pos + n > name_end) return false;
    t.name.assign(reinterpret_cast<const char *>(r.bytes.data() + r.pos), n);
    r.pos = name_end;
    if (!read_state(r, t.initial) || !read_state(r, t.final)) return false;
    if (!read_transactions(r, &t.address_error)) return false;
    r.pos = test_end;
    return true;
}

} // namespace

bool read_sst_file(const std::string &path, std::vector<sst_test> &tests, std::string *error) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);

    reader r{bytes};
    if (r.u32() != file_magic) {
        *error = path + ": not a test file";
        return false;
    }
    const uint32_t count = r.u32();
    // Records read before a damaged one stay in tests even though the result is false.
    tests.clear();
    for (uint32_t i = 0; i < count; i++) {
        sst_test t;
        if (!read_test(r, t)) {
            *error = path + ": damaged test record " + std::to_string(i);
            return false;
        }
        tests.push_back(std::move(t));
    }
    return true;
}
