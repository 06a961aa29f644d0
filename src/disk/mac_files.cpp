// Mac Roman names, AppleDouble sidecars, MacBinary files and the extension
// table. AppleDouble (version 2) and MacBinary headers are big-endian.
#include "disk/mac_files.h"

#include <algorithm>
#include <cstring>

namespace {

// Unicode for Mac Roman 0x80..0xFF.
constexpr uint16_t mac_roman_high[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Tries the table's 128 entries in turn, so the index of a match is the Mac Roman byte less 0x80.
// U+00E9 stands at index 14 and gives 0x8E. The result is -1 when Mac Roman has no such character,
// which also covers the 0xFFFD that next_code returns for broken input.
int mac_roman_byte(uint32_t code) {
    if (code < 0x80) return int(code);
    for (int i = 0; i < 128; i++)
        if (mac_roman_high[i] == code) return 0x80 + i;
    return -1;
}

// One code point from UTF-8 at s[i]; a broken sequence counts as one
// unmappable byte.
uint32_t next_code(const std::string &s, size_t &i) {
    // i must be below s.size() on entry. It moves on by at least one byte in every case, which is
    // what ends the caller's loop.
    const uint8_t c = uint8_t(s[i++]);
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A continuation byte (0x80..0xBF) with no lead byte before it.
    if (c >= 0x80 && more == 0) return 0xFFFD;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // bytes to follow. For C3 A9, 0xC3 leaves 3, and 3 << 6 | 0x29 is 0xE9.
    uint32_t code = more ? c & (0x3F >> more) : c;
    for (; more > 0; more--) {
        // The byte that breaks the sequence is not consumed, so the next call starts on it: C3 41
        // gives 0xFFFD and then 'A'.
        if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        code = code << 6 | (uint8_t(s[i++]) & 0x3F);
    }
    return code;
}

// Three bytes are the longest form written, enough for the 16-bit entries of mac_roman_high; a
// code above 0xFFFF would come out wrong. 0x2020 becomes E2 80 A0.
void append_utf8(std::string &out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Cuts name to max bytes, keeping an extension of up to eight characters
// and putting suffix before it.
std::string fit(const std::string &name, const std::string &suffix, size_t max) {
    size_t dot = name.rfind('.');
    // The 9 counts the dot itself. A name that starts with its only dot has no extension, and is
    // cut as a plain stem.
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 9) dot = name.size();
    std::string stem = name.substr(0, dot), extension = name.substr(dot);
    // Guards the unsigned subtraction, which would wrap when suffix and extension alone fill max.
    // "Annual report.txt" with suffix " 2" and max 16 leaves room for 10 bytes, giving "Annual rep
    // 2.txt".
    const size_t room =
        max > suffix.size() + extension.size() ? max - suffix.size() - extension.size() : 0;
    if (stem.size() > room) {
        stem.resize(room);
        // A cut that ends in spaces would hide them before the extension.
        while (!stem.empty() && stem.back() == ' ')
            stem.pop_back();
    }
    std::string out = stem + suffix + extension;
    // Takes effect only when suffix and extension together exceed max; the end of the extension is
    // then lost.
    if (out.size() > max) out.resize(max);
    return out;
}

// Each byte is widened before its shift, as a uint8_t promotes to int and a value of 0x80 or more
// shifted by 24 would not fit one.
uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t be16(const uint8_t *p) {
    return uint32_t(p[0]) << 8 | p[1];
}
void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// The extension is lower case and without its dot, because finder_info_for_name looks it up in
// that form. Type and creator need four characters each, since set_type_creator copies exactly
// four bytes.
struct extension_entry {
    const char *extension, *type, *creator;
};

// What the Macintosh programs of the time made of such files.
constexpr extension_entry extension_table[] = {
    {"txt", "TEXT", "ttxt"},  {"text", "TEXT", "ttxt"},  {"md", "TEXT", "ttxt"},
    {"c", "TEXT", "ttxt"},    {"h", "TEXT", "ttxt"},     {"p", "TEXT", "ttxt"},
    {"pas", "TEXT", "ttxt"},  {"a", "TEXT", "ttxt"},     {"s", "TEXT", "ttxt"},
    {"log", "TEXT", "ttxt"},  {"csv", "TEXT", "ttxt"},   {"html", "TEXT", "ttxt"},
    {"htm", "TEXT", "ttxt"},  {"rtf", "TEXT", "MSWD"},   {"hqx", "TEXT", "BnHq"},
    {"sit", "SIT!", "SIT!"},  {"sea", "APPL", "aust"},   {"cpt", "PACT", "CPCT"},
    {"zip", "ZIP ", "SITx"},  {"gif", "GIFf", "ogle"},   {"jpg", "JPEG", "ogle"},
    {"jpeg", "JPEG", "ogle"}, {"png", "PNGf", "ogle"},   {"tif", "TIFF", "ogle"},
    {"tiff", "TIFF", "ogle"}, {"pict", "PICT", "ttxt"},  {"pct", "PICT", "ttxt"},
    {"pdf", "PDF ", "CARO"},  {"image", "dImg", "dCpy"}, {"img", "dImg", "dCpy"},
    {"dsk", "dImg", "dCpy"},  {"aiff", "AIFF", "TVOD"},  {"aif", "AIFF", "TVOD"},
    {"mov", "MooV", "TVOD"},
};

// AppleDouble entry ids.
constexpr uint32_t ad_resource_fork = 2, ad_finder_info = 9;
constexpr uint32_t ad_magic = 0x00051607, ad_version = 0x00020000;
// The entries follow the magic (4 bytes), the version (4), 16 filler bytes and the entry count (2,
// at offset 24). An entry is three 32-bit words: id, offset, length.
constexpr size_t ad_entries_at = 26, ad_entry_size = 12;

} // namespace

std::string host_to_mac_name(const std::string &host, size_t max) {
    std::string out;
    for (size_t i = 0; i < host.size();) {
        const uint32_t code = next_code(host, i);
        // The Macintosh separates path parts with ':', so that character cannot stand in a name
        // there; mac_to_host_name makes the opposite swap.
        const int byte = code == ':' ? '/' : mac_roman_byte(code);
        out += byte < 0 || code == 0 ? '_' : char(byte);
    }
    // The cut comes after the conversion, so max counts Mac Roman bytes and no multi-byte
    // character can be split.
    return fit(out, "", max);
}

std::string mac_to_host_name(const std::string &mac) {
    std::string out;
    for (char ch : mac) {
        const uint8_t c = uint8_t(ch);
        if (c == '/')
            out += ':';
        else if (c == 0)
            out += '_';
        else if (c < 0x80)
            out += char(c);
        else
            append_utf8(out, mac_roman_high[c - 0x80]);
    }
    // These three names cannot be used for a new file on the host: the empty one is invalid, the
    // others mean the folder itself and its parent.
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

std::string numbered_mac_name(const std::string &mac, int n, size_t max) {
    // The number goes before the extension, and the stem is shortened to make room for it, so the
    // result still fits max.
    return fit(mac, " " + std::to_string(n), max);
}

void set_type_creator(finder_info &f, const char *type, const char *creator) {
    std::memcpy(f.bytes, type, 4);
    std::memcpy(f.bytes + 4, creator, 4);
}

finder_info finder_info_for_name(const std::string &host_name) {
    finder_info f;
    set_type_creator(f, "????", "????");
    const size_t dot = host_name.rfind('.');
    if (dot == std::string::npos || dot == 0) return f;
    std::string extension = host_name.substr(dot + 1);
    // Only ASCII letters are folded, which keeps the result independent of the locale.
    for (char &c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const extension_entry &e : extension_table)
        if (extension == e.extension) set_type_creator(f, e.type, e.creator);
    return f;
}

bool finder_info_differs(const finder_info &a, const finder_info &b) {
    // The flags word at 8 without kHasBeenInited (0x0100) and the bits the
    // Finder keeps for itself (the low byte, its "reserved" and "changed").
    const uint16_t mask = 0xFE00;
    // Type and creator are the first 8 bytes. What lies behind the flags word, such as the icon's
    // location, is not compared.
    return std::memcmp(a.bytes, b.bytes, 8) != 0 ||
           (be16(a.bytes + 8) & mask) != (be16(b.bytes + 8) & mask);
}

// head holds the first head_size bytes of the file and size is the length of the whole file. The
// resource fork is only located, so it may lie beyond head, while the Finder info is copied and
// must lie inside it. After a false return, out may be partly filled.
bool parse_apple_double(const uint8_t *head, size_t head_size, uint64_t size, apple_double &out) {
    out = {};
    if (head_size < ad_entries_at || be32(head) != ad_magic || be32(head + 4) != ad_version)
        return false;
    const uint32_t count = be16(head + 24);
    // Dividing the room that is left avoids reading entries past head: a head of 50 bytes has room
    // for (50 - 26) / 12 = 2 entries.
    if (count > (head_size - ad_entries_at) / ad_entry_size) return false;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = head + ad_entries_at + ad_entry_size * i;
        const uint32_t id = be32(e), offset = be32(e + 4), length = be32(e + 8);
        // The offset is tested first so that size - offset cannot wrap. Entries with other ids
        // must pass this too, although they are then ignored.
        if (offset > size || length > size - offset) return false;
        if (id == ad_resource_fork) {
            out.resource_offset = offset;
            out.resource_length = length;
        } else if (id == ad_finder_info && length >= 16) {
            if (offset > head_size || std::min<uint64_t>(length, 32) > head_size - offset)
                return false;
            std::memcpy(out.info.bytes, head + offset, std::min<size_t>(length, 32));
            out.has_finder_info = true;
        }
    }
    return true;
}

std::vector<uint8_t> apple_double_header(const finder_info &info, uint32_t resource_length) {
    // With two entries the Finder info starts at 26 + 24 = 50 and the resource fork at 82, which
    // is also the header's length: the fork's bytes must follow directly.
    const size_t info_at = ad_entries_at + 2 * ad_entry_size, resource_at = info_at + 32;
    std::vector<uint8_t> h(resource_at, 0);
    put32(&h[0], ad_magic);
    put32(&h[4], ad_version);
    put16(&h[24], 2);
    uint8_t *e = &h[ad_entries_at];
    put32(e, ad_finder_info);
    put32(e + 4, uint32_t(info_at));
    put32(e + 8, 32);
    put32(e + 12, ad_resource_fork);
    put32(e + 16, uint32_t(resource_at));
    put32(e + 20, resource_length);
    std::memcpy(&h[info_at], info.bytes, 32);
    return h;
}

// Works bit by bit from the top with the polynomial 0x1021. Passing an earlier result as crc
// continues the sum over a further piece.
uint16_t macbinary_crc(const uint8_t *data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; i++) {
        crc = uint16_t(crc ^ data[i] << 8);
        for (int b = 0; b < 8; b++)
            crc = uint16_t(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    return crc;
}

// h must hold 128 readable bytes whenever size, the length of the whole file, is at least that.
bool parse_macbinary(const uint8_t *h, uint64_t size, macbinary &out) {
    out = {};
    if (size < 128 || h[0] != 0 || h[74] != 0 || h[1] == 0 || h[1] > 63) return false;
    const bool crc_ok = macbinary_crc(h, 124) == be16(h + 124);
    const uint64_t data = be32(h + 83), resource = be32(h + 87);
    // Forks start on 128-byte boundaries: 300 bytes of data take up 384.
    const uint64_t padded_data = (data + 127) / 128 * 128;
    // MacBinary II and III: the CRC and a secondary header to skip; I: no
    // CRC, so the zero bytes and the exact fit must do.
    uint64_t first = 128;
    if (crc_ok) {
        first += (uint64_t(be16(h + 120)) + 127) / 128 * 128;
    } else {
        if (h[82] != 0 || be16(h + 124) != 0 || be16(h + 120) != 0) return false;
        for (int i = 99; i < 124; i++)
            if (h[i] != 0) return false;
        const uint64_t padded_resource = (resource + 127) / 128 * 128;
        // The last fork may come with or without its padding. With 300 bytes of data and 100 of
        // resource, the file must be 640 or 612 bytes long.
        if (size != first + padded_data + padded_resource && size != first + padded_data + resource)
            return false;
    }
    // Each test relies on the one before it, so neither subtraction can wrap.
    if (first > size || padded_data > size - first || resource > size - first - padded_data)
        return false;
    out.name.assign(reinterpret_cast<const char *>(h + 2), h[1]);
    if (out.name.find(':') != std::string::npos) return false;
    std::memcpy(out.info.bytes, h + 65, 8);
    out.info.bytes[8] = h[73];
    // The low byte of the Finder flags is taken only from a header whose CRC holds.
    out.info.bytes[9] = crc_ok ? h[101] : 0;
    std::memcpy(out.info.bytes + 10, h + 75, 6); // location and folder
    out.created = be32(h + 91);
    out.modified = be32(h + 95);
    out.data_offset = first;
    out.data_length = data;
    out.resource_offset = first + padded_data;
    out.resource_length = resource;
    return true;
}

// Makes the 128 header bytes only; parse_macbinary expects the data fork next, padded to a
// multiple of 128, and then the resource fork. Bytes left at zero matter too: 0 and 74 are tested
// on reading, and 120 says that no secondary header follows.
std::vector<uint8_t> macbinary_header(const macbinary &m) {
    std::vector<uint8_t> h(128, 0);
    const size_t n = std::min<size_t>(m.name.size(), 63);
    h[1] = uint8_t(n);
    std::memcpy(&h[2], m.name.data(), n);
    std::memcpy(&h[65], m.info.bytes, 8);
    h[73] = m.info.bytes[8];
    std::memcpy(&h[75], m.info.bytes + 10, 6);
    put32(&h[83], uint32_t(m.data_length));
    put32(&h[87], uint32_t(m.resource_length));
    put32(&h[91], m.created);
    put32(&h[95], m.modified);
    h[101] = m.info.bytes[9];
    h[122] = 129; // written as MacBinary II
    h[123] = 129;
    // Must come last, since the CRC covers bytes 0 to 123.
    put16(&h[124], macbinary_crc(h.data(), 124));
    return h;
}
