// An HFS volume (the Macintosh's hierarchical file system, as Inside
// Macintosh: Files describes it) built from a tree of folders and files,
// and a tree read back from a volume. The builder lays every fork out in one
// piece behind the catalog, so the extents tree starts empty; the reader
// follows whatever the Macintosh made of it, overflow extents included, and
// trusts no offset, count or link of the image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Limits of the format (and of the systems of its time).
constexpr size_t hfs_name_max = 31;        // a file or folder name, in Mac Roman bytes
constexpr size_t hfs_volume_name_max = 27; // the volume's own name
constexpr uint32_t hfs_block_count_max = 65535;
constexpr uint64_t hfs_volume_size_max = uint64_t(2) << 30;
constexpr uint32_t hfs_root_id = 2;
constexpr uint32_t hfs_first_user_id = 16;

// One fork. When a volume is built, its bytes come from host_path at
// host_offset (size bytes), or from bytes when there is no path. When a
// volume is read, extents says where its bytes lie in the image.
struct hfs_extent {
    uint64_t offset; // byte offset in the image
    uint64_t length;
};

struct hfs_fork {
    uint64_t size = 0;
    std::string host_path;
    uint64_t host_offset = 0;
    std::vector<uint8_t> bytes;
    std::vector<hfs_extent> extents;
    uint64_t hash = 0; // of the bytes: set by the builder, and by hfs_fork_hash
};

struct hfs_node {
    std::string name; // Mac Roman; for the root, the volume name
    bool folder = false;
    uint32_t id = 0;              // catalog node id (the builder assigns them)
    uint8_t finder_info[16] = {}; // FInfo (type, creator, flags ...) or DInfo
    uint8_t extended_info[16] = {};
    uint32_t created = 0, modified = 0; // seconds since 1904
    bool locked = false;
    hfs_fork data, resource;
    std::vector<hfs_node> children;
};

// The catalog's order of names: case does not count, nor does it for the
// accented letters that have both cases in Mac Roman. Negative, 0, positive.
int hfs_compare_names(const std::string &a, const std::string &b);

// The seconds since 1904, local time, that the Macintosh keeps for now.
uint32_t hfs_now();

// Lays the volume out and writes it to fd from offset 0, extending the file
// to the volume's size (the free space is a hole). free_bytes is the room
// left for the Macintosh; the volume is made larger if the format asks.
// Assigns every node its id and every fork its hash. False with a one-line
// reason when the tree does not fit the format or a host file fails.
bool hfs_build(hfs_node &root, uint64_t free_bytes, int fd, std::string &why);

// Reads size bytes at offset of the image; false when they are not there.
using hfs_reader = std::function<bool(uint64_t offset, void *buffer, size_t size)>;

// Reads the catalog (and the extents overflow) of an image of image_size
// bytes into root. False with a one-line reason for any damage found:
// a bad master directory block, a broken node or link, a record that lies
// outside its node, a fork outside the volume, a folder that is missing or
// its own ancestor, a name too long, two names that compare equal.
bool hfs_read(const hfs_reader &read, uint64_t image_size, hfs_node &root, std::string &why);

// Passes a read fork's bytes to sink piece by piece; false when a read or
// the sink fails.
bool hfs_read_fork(const hfs_reader &read, const hfs_fork &fork,
                   const std::function<bool(const uint8_t *, size_t)> &sink);
// Sets fork.hash from its bytes in the image.
bool hfs_fork_hash(const hfs_reader &read, hfs_fork &fork);

// The hash the builder and hfs_fork_hash use, fed in pieces.
struct hfs_hasher {
    uint64_t state = 0xcbf29ce484222325u;
    void add(const uint8_t *p, size_t n);
};
