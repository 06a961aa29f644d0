// What a Macintosh file looks like on a host that knows only data: names
// in Mac Roman and back, the AppleDouble sidecar ("._NAME") that other
// systems write for a file's resource fork and Finder info, MacBinary
// files (I, II and III) that carry both forks in one, and the Finder's
// type and creator guessed from a name's extension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- names ----

// A host name (UTF-8) as a Macintosh name: each character that Mac Roman
// has becomes its byte, ':' (the Macintosh's path separator) becomes '/',
// the way other systems trade the two, and any other character becomes
// '_'. Cut to max bytes, keeping an extension of up to eight characters.
std::string host_to_mac_name(const std::string &host, size_t max = 31);
// The other way: Mac Roman to UTF-8, '/' to ':', NUL to '_', and a name
// that would mean something else to the host ("", ".", "..") prefixed by '_'.
std::string mac_to_host_name(const std::string &mac);
// A name cut to max bytes with " N" before its extension, for the n-th
// name tried when the plain one is taken.
std::string numbered_mac_name(const std::string &mac, int n, size_t max = 31);

// ---- Finder info ----

// The 32 bytes a file's Finder info takes in AppleDouble and the catalog:
// FInfo (type, creator, flags, location, folder) and FXInfo.
struct finder_info {
    uint8_t bytes[32] = {};
};
void set_type_creator(finder_info &f, const char *type, const char *creator);
// The type and creator a name's extension suggests (TEXT and ttxt for
// ".txt", and so on); '????' for both when the table has none.
finder_info finder_info_for_name(const std::string &host_name);
// Whether two Finder infos differ in what a user chose: type, creator and
// the flags, but not where the Finder put the icon or whether it has seen
// the file yet.
bool finder_info_differs(const finder_info &a, const finder_info &b);

// ---- AppleDouble ----

struct apple_double {
    bool has_finder_info = false;
    finder_info info;
    uint64_t resource_offset = 0, resource_length = 0; // in the sidecar
};
// Parses a sidecar of size bytes whose first bytes (up to 4096) are head;
// false when it is not an AppleDouble file or an entry leaves the file.
bool parse_apple_double(const uint8_t *head, size_t head_size, uint64_t size, apple_double &out);
// The sidecar's header for a resource fork of resource_length bytes, which
// follows it at once.
std::vector<uint8_t> apple_double_header(const finder_info &info, uint32_t resource_length);

// ---- MacBinary ----

struct macbinary {
    std::string name; // Mac Roman
    finder_info info;
    uint32_t created = 0, modified = 0;
    uint64_t data_offset = 0, data_length = 0;
    uint64_t resource_offset = 0, resource_length = 0;
};
// The CRC-16 of MacBinary II and III (CCITT polynomial, start 0).
uint16_t macbinary_crc(const uint8_t *data, size_t size, uint16_t crc = 0);
// Parses a file of size bytes whose 128-byte header is head: MacBinary II
// and III by their CRC, MacBinary I by its zero bytes and forks that end
// the file exactly. False for anything else.
bool parse_macbinary(const uint8_t *head, uint64_t size, macbinary &out);
// A MacBinary II header for the forks that follow it, each padded to 128.
std::vector<uint8_t> macbinary_header(const macbinary &m);
