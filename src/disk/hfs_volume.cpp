// The HFS volume builder and reader. On disk, in 512-byte sectors: two boot
// blocks, the master directory block (MDB) in sector 2, the volume bitmap
// from sector 3 (one bit per allocation block, the high bit first), then
// the allocation blocks, and a copy of the MDB in the second sector from
// the end. The extents overflow and catalog files are B-trees of 512-byte
// nodes kept in allocation blocks like any other file. All numbers are
// big-endian.
#include "disk/hfs_volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

namespace {

constexpr uint32_t sector = 512;
constexpr uint32_t node_size = 512;
constexpr uint32_t node_descriptor = 14;
constexpr uint16_t hfs_signature = 0x4244; // "BD"
constexpr uint32_t mdb_offset = 2 * sector;
constexpr uint32_t mdb_size = 162;
constexpr uint32_t extents_file_id = 3, catalog_file_id = 4;
constexpr uint8_t leaf_node = 0xFF, index_node = 0, header_node = 1, map_node = 2;
constexpr uint8_t dir_record = 1, file_record = 2, dir_thread = 3;
constexpr uint32_t dir_record_size = 70, file_record_size = 102, thread_record_size = 46;
constexpr uint32_t catalog_key_max = 37, extents_key_size = 7;
// The header node's map record covers 2048 nodes; a map node's record
// leaves two bytes free beside its two offsets, and covers 3936.
constexpr uint32_t header_map_bytes = 256, map_node_bytes = node_size - node_descriptor - 6;
// Deeper nesting than any Macintosh path of 255 characters could reach.
constexpr int depth_max = 128;

// Only the low 16 bits of v are stored, high byte first. put32 counts on that when it hands its
// unmasked low half to put16, and callers with larger counts clamp them before they come here.
void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v >> 16);
    put16(p + 2, v);
}
// The result is 32 bits wide so that get32 can shift it left by 16 without running into a sign
// bit.
uint32_t get16(const uint8_t *p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t get32(const uint8_t *p) {
    return get16(p) << 16 | get16(p + 2);
}

// The catalog's collating sequence, as the Macintosh's File Manager keeps
// it: every character that is its own capital, in order (the accented
// letters beside their base letter, the quotation marks beside '"' and
// '\''), and the lower case letters that have a capital in Mac Roman
// sorting with it. Names that differ only in those cases are one name.
constexpr uint8_t collating_sequence[] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0xD2, 0xD3, 0xC7, 0xC8, 0x23, 0x24, 0x25, 0x26, 0x27, 0xD4, 0xD5, 0x28, 0x29,
    0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x88, 0x80, 0x8B, 0x81, 0xAE, 0x60, 0x87, 0x89,
    0xBB, 0x42, 0x43, 0x82, 0x44, 0x45, 0x83, 0x8F, 0x90, 0x91, 0x46, 0x47, 0x48, 0x49, 0x92, 0x93,
    0x94, 0x95, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x84, 0x4F, 0x85, 0x9B, 0xAF, 0xCE, 0x97, 0x98, 0x99,
    0xBC, 0x50, 0x51, 0x52, 0x53, 0xA7, 0x54, 0x55, 0x86, 0x9C, 0x9D, 0x9E, 0x56, 0x57, 0x58, 0x59,
    0xD8, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0xA0, 0xA1, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC9, 0xD0, 0xD1, 0xD6,
    0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
    0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// The ranks are worked out at compile time, so comparing two characters is two table lookups and a
// subtraction, which hfs_compare_names does for each pair of characters.
struct collation {
    uint8_t rank[256];
    constexpr collation() : rank{} {
        int r = 0;
        for (uint8_t c : collating_sequence)
            rank[c] = uint8_t(r++);
        // The second pass gives a folded character the rank of its capital. It must follow the
        // first pass, which has set the rank of the capitals by then, and it needs no repeat
        // because fold never returns a character that folds again: 'a' takes the rank of 'A', and
        // 'A' folds to itself.
        for (int c = 0; c <= 0xFF; c++)
            if (fold(c) != c) rank[c] = rank[fold(c)];
    }
    static constexpr int fold(int c) {
        if (c >= 'a' && c <= 'z') return c - 32;
        constexpr uint8_t pairs[][2] = {{0x8A, 0x80}, {0x8C, 0x81}, {0x8D, 0x82}, {0x8E, 0x83},
                                        {0x96, 0x84}, {0x9A, 0x85}, {0x9F, 0x86}, {0xBE, 0xAE},
                                        {0xBF, 0xAF}, {0xCA, 0x20}, {0xCB, 0x88}, {0xCC, 0x8B},
                                        {0xCD, 0x9B}, {0xCF, 0xCE}};
        for (const auto &p : pairs)
            if (c == p[0]) return p[1];
        return c;
    }
};
// The table leaves out the 26 letters a to z and the 14 characters in fold's pairs, so 216 entries
// must remain. A pair added to fold needs its character taken out of the table, or this stops the
// build.
static_assert(sizeof collating_sequence == 256 - 26 - 14, "every character has its rank");
constexpr collation catalog_order;

// ---- building ----

struct catalog_record {
    uint32_t parent;
    std::string name;
    std::vector<uint8_t> data;
};

// The order of the catalog's leaves: the parent id as an unsigned number, then the name. A
// folder's thread has the folder's own id as its parent and an empty name, so it sorts directly
// before the folder's contents.
bool record_before(const catalog_record &a, const catalog_record &b) {
    if (a.parent != b.parent) return a.parent < b.parent;
    return hfs_compare_names(a.name, b.name) < 0;
}

// A leaf record: the key (its length byte, a reserved byte, the parent id
// and the name), padded to an even length, then the data.
std::vector<uint8_t> leaf_record(const catalog_record &r) {
    std::vector<uint8_t> out(1 + 6 + r.name.size());
    // The key's length byte counts neither itself nor the padding. For the name "Disk" it is 10;
    // the key then takes 11 bytes, and a pad byte brings the data to offset 12. The reader's
    // leaf_records rounds the same way to find the data again.
    out[0] = uint8_t(6 + r.name.size());
    put32(&out[2], r.parent);
    out[6] = uint8_t(r.name.size());
    std::memcpy(&out[7], r.name.data(), r.name.size());
    if (out.size() % 2) out.push_back(0);
    out.insert(out.end(), r.data.begin(), r.data.end());
    return out;
}

// Index records carry the key at its full length, then the child's number.
std::vector<uint8_t> index_record(const std::vector<uint8_t> &first_leaf_key, uint32_t key_max,
                                  uint32_t child) {
    // At the catalog's key length of 37 this gives 42 bytes, an even size, so index records need
    // no padding of their own. With its 2-byte offset a record costs 44 of the 496 bytes that pack
    // can use, and an index node holds 11 children.
    std::vector<uint8_t> out(1 + key_max + 4, 0);
    // The key may come from a leaf record or from an index record of the level below; both begin
    // with their length byte. The bytes behind a shorter key stay zero, while the length byte
    // below still says key_max.
    const size_t key_bytes = std::min<size_t>(first_leaf_key[0], key_max);
    std::memcpy(&out[1], &first_leaf_key[1], key_bytes);
    out[0] = uint8_t(key_max);
    put32(&out[1 + key_max], child);
    return out;
}

struct tree_node {
    uint8_t type = leaf_node, height = 1;
    std::vector<std::vector<uint8_t>> records;
};

// Serialises one node: the links and counts in the 14-byte descriptor, the records packed behind
// it, and their offsets growing backwards from the node's end. The records must fit together with
// one offset more than there are records; nothing is checked here, as pack and the fixed header
// and map records see to it.
void write_node(uint8_t *out, const tree_node &n, uint32_t next, uint32_t previous) {
    std::memset(out, 0, node_size);
    put32(out, next);
    put32(out + 4, previous);
    out[8] = n.type;
    out[9] = n.height;
    put16(out + 10, uint32_t(n.records.size()));
    uint32_t at = node_descriptor;
    for (size_t i = 0; i < n.records.size(); i++) {
        put16(out + node_size - 2 * (i + 1), at);
        std::memcpy(out + at, n.records[i].data(), n.records[i].size());
        at += uint32_t(n.records[i].size());
    }
    // The additional offset marks where the free space begins. It is also the end of the last
    // record, which is how leaf_records gets that record's size.
    put16(out + node_size - 2 * (n.records.size() + 1), at);
}

// Records into nodes of one level, each as full as it goes.
std::vector<tree_node> pack(std::vector<std::vector<uint8_t>> records, uint8_t type,
                            uint8_t height) {
    std::vector<tree_node> nodes;
    // A full count makes the first record open a node, so nodes.back() below is never asked of an
    // empty vector. Without records no node is made at all.
    uint32_t used = node_size; // forces a first node
    for (auto &r : records) {
        // The 2 is the record's offset entry. A fresh node starts at 16 used bytes: the descriptor
        // and the offset of the free space. A file record with a 31-character name is 38 + 102 =
        // 140 bytes and costs 142, so three of them fit in a node and a fourth opens the next.
        if (used + r.size() + 2 > node_size) {
            nodes.push_back({type, height, {}});
            used = node_descriptor + 2;
        }
        used += uint32_t(r.size()) + 2;
        nodes.back().records.push_back(std::move(r));
    }
    return nodes;
}

// A whole B-tree file of total_nodes nodes: header node 0, the leaves, the
// index levels up to the root, then map nodes when the header's map record
// cannot cover every node. Returns false when total_nodes is too small.
bool lay_out_tree(std::vector<std::vector<uint8_t>> leaf_records, uint32_t key_max,
                  uint32_t total_nodes, std::vector<uint8_t> &file) {
    const uint32_t leaf_count = uint32_t(leaf_records.size());
    std::vector<std::vector<tree_node>> levels;
    if (!leaf_records.empty()) levels.push_back(pack(std::move(leaf_records), leaf_node, 1));
    // Numbers: the leaves from 1, each index level after the one below it.
    std::vector<uint32_t> first_number;
    // Node 0 is the header, so numbering starts at 1, and a link of 0 can mean that there is no
    // neighbour.
    uint32_t next_number = 1;
    while (!levels.empty()) {
        first_number.push_back(next_number);
        next_number += uint32_t(levels.back().size());
        // A level of a single node is the root and ends the climb. In a catalog with 30 leaves,
        // these are nodes 1 to 30, the three index nodes above them 31 to 33 and the root 34,
        // leaving next_number at 35.
        if (levels.back().size() == 1) break;
        std::vector<std::vector<uint8_t>> index;
        for (size_t i = 0; i < levels.back().size(); i++)
            index.push_back(index_record(levels.back()[i].records[0], key_max,
                                         first_number.back() + uint32_t(i)));
        levels.push_back(pack(std::move(index), index_node, uint8_t(levels.size() + 1)));
    }
    // Rounded up: 5000 nodes leave 2952 beyond the header's 2048 and take one map node, 6000 leave
    // 3952 and take two. The count follows total_nodes, not the nodes in use, since the map has a
    // bit for free nodes too.
    const uint32_t map_nodes =
        total_nodes > header_map_bytes * 8
            ? (total_nodes - header_map_bytes * 8 + map_node_bytes * 8 - 1) / (map_node_bytes * 8)
            : 0;
    const uint32_t used_nodes = next_number + map_nodes;
    if (used_nodes > total_nodes) return false;
    file.assign(size_t(total_nodes) * node_size, 0);
    for (size_t l = 0; l < levels.size(); l++)
        for (size_t i = 0; i < levels[l].size(); i++) {
            const uint32_t number = first_number[l] + uint32_t(i);
            // Neighbours are linked within their own level only. The leaf chain made here is what
            // walk_leaves follows, so the last leaf must end in 0 and not run on into the first
            // index node.
            const uint32_t next = i + 1 < levels[l].size() ? number + 1 : 0;
            const uint32_t previous = i > 0 ? number - 1 : 0;
            write_node(&file[size_t(number) * node_size], levels[l][i], next, previous);
        }

    // The header node: the header record, 128 bytes for the user, the map.
    tree_node header{header_node, 0, {}};
    std::vector<uint8_t> h(106, 0);
    const bool empty = levels.empty();
    put16(&h[0], uint32_t(levels.size()));
    // The root is the one node of the topmost level. In a tree without records the depth, the root
    // and both leaf numbers are 0, which walk_leaves accepts as an empty tree.
    put32(&h[2], empty ? 0 : first_number.back());
    put32(&h[6], leaf_count);
    put32(&h[10], empty ? 0 : 1);
    // Since the leaves are numbered from 1, their count is also the number of the last one.
    put32(&h[14], empty ? 0 : uint32_t(levels[0].size()));
    put16(&h[18], node_size);
    put16(&h[20], key_max);
    put32(&h[22], total_nodes);
    put32(&h[26], total_nodes - used_nodes);
    std::vector<uint8_t> map(header_map_bytes + map_nodes * map_node_bytes, 0);
    // Used nodes are numbered without gaps, so the map is a run of set bits, the high bit of a
    // byte first. The two loops mark the tree with its header and then the map nodes directly
    // behind it.
    for (uint32_t n = 0; n < next_number; n++)
        map[n / 8] |= uint8_t(0x80 >> (n % 8));
    for (uint32_t n = next_number; n < used_nodes; n++)
        map[n / 8] |= uint8_t(0x80 >> (n % 8));
    // These three records fill the node exactly: 14 bytes of descriptor, 106 + 128 + 256 bytes of
    // records and four 2-byte offsets make 512. None of them can grow.
    header.records = {h, std::vector<uint8_t>(128, 0),
                      std::vector<uint8_t>(map.begin(), map.begin() + header_map_bytes)};
    // The header's forward link leads to the first map node, and the map nodes are chained on from
    // there. A tree of up to 2048 nodes has no such chain.
    write_node(&file[0], header, map_nodes ? next_number : 0, 0);
    for (uint32_t m = 0; m < map_nodes; m++) {
        tree_node mn{map_node, 0, {}};
        const auto from = map.begin() + header_map_bytes + m * map_node_bytes;
        mn.records = {std::vector<uint8_t>(from, from + map_node_bytes)};
        const uint32_t number = next_number + m;
        write_node(&file[size_t(number) * node_size], mn, m + 1 < map_nodes ? number + 1 : 0, 0);
    }
    return true;
}

// The sizes choose_layout settles on. Allocation blocks are handed out from 0 without gaps: the
// extents file, the catalog, then the forks; used_blocks is the end of that run and the rest up to
// total_blocks is free.
struct volume_layout {
    uint32_t block_size = sector; // allocation block size
    uint32_t extents_blocks = 0, catalog_blocks = 0, used_blocks = 0, total_blocks = 0;
    uint32_t bitmap_sectors = 0, first_block_sector = 0;
    uint64_t total_sectors = 0;
};

// Rounds up to whole blocks: 513 bytes take two blocks of 512, and an empty fork takes none.
uint64_t blocks_for(uint64_t bytes, uint32_t block_size) {
    return (bytes + block_size - 1) / block_size;
}

// What collect gathers on its walk. The records stay in walk order until fill_file_records has
// run. The forks are pointers into the caller's tree, so no children vector may be changed or
// moved while they are in use. After the walk next_id is the first unused id, which the master
// directory block records.
struct build_state {
    std::vector<catalog_record> records;
    std::vector<hfs_fork *> forks; // in the order they are laid out
    uint32_t next_id = hfs_first_user_id;
    uint32_t files = 0, folders = 0;
    std::string why;
};

void put_dates(uint8_t *p, const hfs_node &n) {
    put32(p, n.created);
    put32(p + 4, n.modified);
}

// Walks the tree depth first, giving out ids and making the catalog records. It checks the names
// of a folder's children before descending, so a folder's own name must have been checked by the
// caller; hfs_build does this for the root. The thread relies on it: 31 characters behind offset
// 15 just fill its 46 bytes.
bool collect(hfs_node &folder, uint32_t parent, build_state &s, int depth) {
    if (depth > depth_max) {
        s.why = "Folders are nested more than " + std::to_string(depth_max) + " deep.";
        return false;
    }
    // The id must be set before the children are visited, because their records carry it as the
    // parent id in their keys. The root keeps its fixed id.
    if (folder.id != hfs_root_id) folder.id = s.next_id++;
    catalog_record dir{parent, folder.name, std::vector<uint8_t>(dir_record_size, 0)};
    uint8_t *d = dir.data.data();
    d[0] = dir_record;
    // The count of entries is a 16-bit field, so a larger folder shows 65535 instead of a count
    // that has wrapped.
    put16(d + 4, uint32_t(std::min<size_t>(folder.children.size(), 0xFFFF)));
    put32(d + 6, folder.id);
    put_dates(d + 10, folder);
    std::memcpy(d + 22, folder.finder_info, 16);
    std::memcpy(d + 38, folder.extended_info, 16);
    s.records.push_back(std::move(dir));
    catalog_record thread{folder.id, "", std::vector<uint8_t>(thread_record_size, 0)};
    thread.data[0] = dir_thread;
    put32(&thread.data[10], parent);
    thread.data[14] = uint8_t(folder.name.size());
    std::memcpy(&thread.data[15], folder.name.data(), folder.name.size());
    s.records.push_back(std::move(thread));

    for (hfs_node &c : folder.children) {
        if (c.name.empty() || c.name.size() > hfs_name_max || c.name.find(':') != c.name.npos) {
            s.why = "A name is empty, longer than 31 characters or holds a colon.";
            return false;
        }
        if (c.folder) {
            s.folders++;
            if (!collect(c, folder.id, s, depth + 1)) return false;
            continue;
        }
        s.files++;
        c.id = s.next_id++;
        // Both forks are listed even when empty, the data fork first. This order decides where
        // they lie on the volume.
        s.forks.push_back(&c.data);
        s.forks.push_back(&c.resource);
        // The record's extents are filled in once the layout is known.
        catalog_record file{folder.id, c.name, std::vector<uint8_t>(file_record_size, 0)};
        file.data[0] = file_record;
        file.data[2] = c.locked ? 1 : 0;
        s.records.push_back(std::move(file));
    }
    return true;
}

// The file records in the order collect made them, with their nodes.
void fill_file_records(hfs_node &folder, std::vector<catalog_record> &records, size_t &at,
                       const volume_layout &v, std::map<const hfs_fork *, uint32_t> &starts) {
    // The index at counts through the unsorted records, so this walk has to visit the tree exactly
    // as collect did. A change to the order or number of records made there must be repeated here,
    // or one file's extents land in another file's record.
    at += 2; // the folder's record and thread
    for (hfs_node &c : folder.children) {
        if (c.folder) {
            fill_file_records(c, records, at, v, starts);
            continue;
        }
        uint8_t *f = records[at++].data.data();
        std::memcpy(f + 4, c.finder_info, 16);
        put32(f + 20, c.id);
        put_dates(f + 44, c);
        std::memcpy(f + 56, c.extended_info, 16);
        const hfs_fork *forks[2] = {&c.data, &c.resource};
        for (int k = 0; k < 2; k++) {
            // A fork lies in one contiguous run, so one extent describes it and the extents tree
            // can stay empty. With 512-byte blocks a fork of 1000 bytes gets a count of 2, a
            // logical size of 1000 and a physical size of 1024. An empty fork is written with
            // start 0, not with the place its successor begins at.
            const uint32_t start = starts[forks[k]];
            const uint32_t count = uint32_t(blocks_for(forks[k]->size, v.block_size));
            uint8_t *lengths = f + (k ? 34 : 24);
            put16(lengths, count ? start : 0);
            put32(lengths + 2, uint32_t(forks[k]->size));
            put32(lengths + 6, count * v.block_size);
            uint8_t *extent = f + (k ? 86 : 74);
            put16(extent, count ? start : 0);
            put16(extent + 2, count);
        }
    }
}

// The allocation block size grows until the blocks fit the 16-bit count.
bool choose_layout(const build_state &s, uint32_t catalog_nodes, uint64_t free_bytes,
                   volume_layout &v, std::string &why) {
    // Content is counted anew at each block size because every fork is rounded up on its own:
    // larger blocks mean fewer of them, but more slack behind small files.
    for (v.block_size = sector;; v.block_size += sector) {
        uint64_t content = 0;
        for (const hfs_fork *f : s.forks)
            content += blocks_for(f->size, v.block_size);
        const uint64_t extents = blocks_for(16 * node_size, v.block_size);
        const uint64_t catalog = blocks_for(uint64_t(catalog_nodes) * node_size, v.block_size);
        const uint64_t used = extents + catalog + content;
        uint64_t total = used + blocks_for(free_bytes, v.block_size);
        // Only the blocks in use make the block size grow. Free space is cut to what the block
        // count still allows, so asking for much of it does not coarsen the blocks.
        if (used > hfs_block_count_max) continue;
        total = std::min<uint64_t>(total, hfs_block_count_max);
        // One bitmap sector covers 4096 blocks. For 20000 blocks the bitmap takes 5 sectors, the
        // first allocation block is at sector 8, and the overhead is 10 sectors: three before the
        // bitmap and two at the volume's end, the first of which holds the copy of the MDB.
        const uint64_t bitmap = blocks_for(total, sector * 8);
        const uint64_t overhead = 3 + bitmap + 2;
        uint64_t sectors = overhead + total * (v.block_size / sector);
        // A volume over the limit gives up free blocks first and is refused when even the used
        // ones do not fit. The bitmap keeps the size worked out for the larger total; it then has
        // room to spare, and the first block stays where the overhead puts it.
        if (sectors * sector > hfs_volume_size_max) {
            const uint64_t room = hfs_volume_size_max / sector - overhead;
            total = room / (v.block_size / sector);
            if (total < used) {
                why = "The folder holds more than an HFS disk of 2 GB can take.";
                return false;
            }
            sectors = overhead + total * (v.block_size / sector);
        }
        v.extents_blocks = uint32_t(extents);
        v.catalog_blocks = uint32_t(catalog);
        v.used_blocks = uint32_t(used);
        v.total_blocks = uint32_t(total);
        v.bitmap_sectors = uint32_t(bitmap);
        v.first_block_sector = uint32_t(3 + bitmap);
        v.total_sectors = sectors;
        return true;
    }
}

// pwrite may take fewer bytes than it was given, so the rest is offered again from where it
// stopped. An interrupted call is repeated; a call that writes nothing counts as a failure, as the
// loop would otherwise not end.
bool write_all(int fd, const void *data, size_t size, uint64_t offset) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Copies a fork's bytes into the volume at offset, hashing them on the way.
bool copy_fork(hfs_fork &f, int fd, uint64_t offset, std::string &why) {
    hfs_hasher h;
    if (f.host_path.empty()) {
        if (f.bytes.size() != f.size) {
            why = "A fork's size does not match its bytes.";
            return false;
        }
        h.add(f.bytes.data(), f.bytes.size());
        f.hash = h.state;
        if (write_all(fd, f.bytes.data(), f.bytes.size(), offset)) return true;
        why = std::string("Cannot write the volume: ") + std::strerror(errno) + ".";
        return false;
    }
    const int in = open(f.host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        why = "Cannot read " + f.host_path + ": " + std::strerror(errno) + ".";
        return false;
    }
    std::vector<uint8_t> piece(1 << 16);
    uint64_t done = 0;
    // Exactly f.size bytes are taken, as the layout and the catalog are fixed by now. Bytes added
    // to the host file since then are ignored, but a file that ends early fails the build.
    while (done < f.size) {
        const size_t want = size_t(std::min<uint64_t>(piece.size(), f.size - done));
        const ssize_t n = pread(in, piece.data(), want, off_t(f.host_offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = "Cannot read " + f.host_path + (n == 0 ? ": it became shorter." : ".");
            close(in);
            return false;
        }
        // The hash is taken from the very bytes that go to the volume, so it describes the copy
        // even if the host file changes during or after the read.
        h.add(piece.data(), size_t(n));
        if (!write_all(fd, piece.data(), size_t(n), offset + done)) {
            why = std::string("Cannot write the volume: ") + std::strerror(errno) + ".";
            close(in);
            return false;
        }
        done += uint64_t(n);
    }
    close(in);
    f.hash = h.state;
    return true;
}

std::vector<uint8_t> master_directory_block(const hfs_node &root, const build_state &s,
                                            const volume_layout &v) {
    std::vector<uint8_t> m(sector, 0);
    uint8_t *p = m.data();
    put16(p + 0, hfs_signature);
    put32(p + 2, root.created);
    put32(p + 6, root.modified);
    put16(p + 10, 0x0100); // unmounted cleanly
    uint32_t root_files = 0, root_folders = 0;
    for (const hfs_node &c : root.children)
        (c.folder ? root_folders : root_files)++;
    put16(p + 12, std::min<uint32_t>(root_files, 0xFFFF));
    put16(p + 14, 3);
    put16(p + 16, v.used_blocks);
    put16(p + 18, v.total_blocks);
    put32(p + 20, v.block_size);
    put32(p + 24, v.block_size * 4);
    put16(p + 28, v.first_block_sector);
    // The next id must be above those in the catalog: the Macintosh numbers its new files and
    // folders from here.
    put32(p + 30, s.next_id);
    put16(p + 34, v.total_blocks - v.used_blocks);
    const size_t n = std::min(root.name.size(), hfs_volume_name_max);
    p[36] = uint8_t(n);
    std::memcpy(p + 37, root.name.data(), n);
    put16(p + 82, std::min<uint32_t>(root_folders, 0xFFFF));
    put32(p + 84, s.files);
    put32(p + 88, s.folders);
    put32(p + 74, v.extents_blocks * v.block_size);
    put32(p + 78, v.catalog_blocks * v.block_size);
    put32(p + 130, v.extents_blocks * v.block_size);
    // The extents file begins at allocation block 0 and the catalog directly behind it, one extent
    // each. hfs_build writes both trees to these places and starts the forks after them.
    put16(p + 134, 0);
    put16(p + 136, v.extents_blocks);
    put32(p + 146, v.catalog_blocks * v.block_size);
    put16(p + 150, v.extents_blocks);
    put16(p + 152, v.catalog_blocks);
    return m;
}

} // namespace

int hfs_compare_names(const std::string &a, const std::string &b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        // The cast matters where char is signed: an accented letter would otherwise index before
        // the table. Zero means the characters count as the same, not that their bytes are equal.
        const int d = catalog_order.rank[uint8_t(a[i])] - catalog_order.rank[uint8_t(b[i])];
        if (d) return d;
    }
    // When one name begins with the other, the shorter sorts first, so the empty name of a thread
    // precedes any other.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

uint32_t hfs_now() {
    const time_t t = std::time(nullptr);
    struct tm local {};
    localtime_r(&t, &local);
    // Macintosh time counts seconds of local time from the start of 1904, and the constant is the
    // distance from there to the Unix epoch. Unix time 0 in a zone one hour ahead of UTC gives
    // 2082848400. The sum is cut to 32 bits, which wrap in 2040.
    return uint32_t(int64_t(t) + local.tm_gmtoff + 2082844800);
}

// One step of 64-bit FNV-1a per byte. The state carries over between calls, so the result depends
// on the bytes and their order and not on how they were cut into pieces; that lets copy_fork and
// hfs_fork_hash read in pieces of different sizes.
void hfs_hasher::add(const uint8_t *p, size_t n) {
    uint64_t s = state;
    for (size_t i = 0; i < n; i++)
        s = (s ^ p[i]) * 0x100000001b3u;
    state = s;
}

// Works out the whole layout before it touches fd: ids and records, the catalog's size, the block
// size, the place of each fork, then the final trees. Once writing has begun, a failure leaves a
// partial volume in fd. On success the tree holds the ids given out and the hash of each fork.
bool hfs_build(hfs_node &root, uint64_t free_bytes, int fd, std::string &why) {
    root.folder = true;
    root.id = hfs_root_id;
    if (root.name.empty() || root.name.size() > hfs_volume_name_max ||
        root.name.find(':') != root.name.npos) {
        why = "The volume name is empty, longer than 27 characters or holds a colon.";
        return false;
    }
    build_state s;
    if (!collect(root, 1, s, 0)) {
        why = s.why;
        return false;
    }
    if (s.next_id < hfs_first_user_id) s.next_id = hfs_first_user_id;
    // Checked before the layout, so that fork sizes and block counts fit the 32-bit fields and
    // variables they are cast to later.
    for (const hfs_fork *f : s.forks)
        if (f->size > 0x7FFFFFFF) {
            why = (f->host_path.empty() ? std::string("A file") : f->host_path) +
                  " is larger than an HFS disk of 2 GB can take.";
            return false;
        }

    // The catalog's size first: its records do not depend on the layout.
    std::vector<catalog_record> sorted = s.records;
    // A copy is sorted, since fill_file_records still needs s.records in walk order.
    std::stable_sort(sorted.begin(), sorted.end(), record_before);
    // In sorted order equal keys stand side by side, so comparing neighbours finds any duplicate.
    // "Read Me" and "READ ME" in one folder compare as equal and are refused, as the catalog could
    // not tell them apart.
    for (size_t i = 1; i < sorted.size(); i++)
        if (!record_before(sorted[i - 1], sorted[i])) {
            why = "Two names in one folder are the same to the Macintosh: " + sorted[i].name + ".";
            return false;
        }
    std::vector<uint8_t> trial;
    std::vector<std::vector<uint8_t>> leaves;
    for (const catalog_record &r : sorted)
        leaves.push_back(leaf_record(r));
    // The node count doubles until the tree fits. Filling in the extents later changes bytes but
    // not record sizes, so the final tree packs into the same nodes. If 16 nodes are enough here,
    // the catalog is given 16 * 2 + 64 = 96.
    uint32_t nodes = 1;
    for (;; nodes *= 2)
        if (lay_out_tree(leaves, catalog_key_max, nodes, trial)) break;
    // As much room again for the Macintosh's own files and folders.
    const uint32_t catalog_nodes = nodes * 2 + 64;

    volume_layout v;
    if (!choose_layout(s, catalog_nodes, free_bytes, v, why)) return false;

    std::map<const hfs_fork *, uint32_t> starts;
    // The forks follow the two trees in the order of s.forks, the same order in which
    // choose_layout counted them, so next_block ends at used_blocks.
    uint32_t next_block = v.extents_blocks + v.catalog_blocks;
    for (const hfs_fork *f : s.forks) {
        starts[f] = next_block;
        next_block += uint32_t(blocks_for(f->size, v.block_size));
    }
    size_t at = 0;
    fill_file_records(root, s.records, at, v, starts);
    // From here on walk order is gone; the extents had to be filled in first.
    std::stable_sort(s.records.begin(), s.records.end(), record_before);
    leaves.clear();
    for (const catalog_record &r : s.records)
        leaves.push_back(leaf_record(r));
    std::vector<uint8_t> catalog, extents;
    // The tree is made as large as the blocks that hold it, not as the nodes asked for. With
    // blocks of 1536 bytes, 16 nodes take 6 blocks, which hold 18 nodes, and the header must count
    // all 18.
    lay_out_tree(std::move(leaves), catalog_key_max, v.catalog_blocks * (v.block_size / node_size),
                 catalog);
    lay_out_tree({}, extents_key_size, v.extents_blocks * (v.block_size / node_size), extents);

    const uint64_t size = v.total_sectors * sector;
    // Cutting the file to nothing first makes it read as zeros throughout once it is extended. The
    // boot blocks, the free blocks and the unused tail of a fork's last block are never written
    // and rely on that.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(size)) != 0) {
        why = std::string("Cannot make the volume: ") + std::strerror(errno) + ".";
        return false;
    }
    const std::vector<uint8_t> mdb = master_directory_block(root, s, v);
    // The used blocks are the run from 0 to used_blocks - 1, so the bitmap is set without looking
    // at single files.
    std::vector<uint8_t> bitmap(size_t(v.bitmap_sectors) * sector, 0);
    for (uint32_t b = 0; b < v.used_blocks; b++)
        bitmap[b / 8] |= uint8_t(0x80 >> (b % 8));
    const uint64_t blocks_at = uint64_t(v.first_block_sector) * sector;
    if (!write_all(fd, mdb.data(), mdb.size(), mdb_offset) ||
        !write_all(fd, mdb.data(), mdb.size(), size - 2 * sector) ||
        !write_all(fd, bitmap.data(), bitmap.size(), 3 * sector) ||
        !write_all(fd, extents.data(), extents.size(), blocks_at) ||
        !write_all(fd, catalog.data(), catalog.size(),
                   blocks_at + uint64_t(v.extents_blocks) * v.block_size)) {
        why = std::string("Cannot write the volume: ") + std::strerror(errno) + ".";
        return false;
    }
    for (hfs_fork *f : s.forks)
        if (!copy_fork(*f, fd, blocks_at + uint64_t(starts[f]) * v.block_size, why)) return false;
    return true;
}

// ---- reading ----

namespace {

struct volume_geometry {
    uint64_t blocks_at; // byte offset of allocation block 0
    uint32_t block_size, block_count;
};

// The byte ranges of up to three extents (start, count) of a record; false
// for one that leaves the volume. Stops at the first empty extent.
bool add_extents(const volume_geometry &g, const uint8_t *record, std::vector<hfs_extent> &out,
                 uint32_t &blocks) {
    for (int i = 0; i < 3; i++) {
        const uint32_t start = get16(record + 4 * i), count = get16(record + 4 * i + 2);
        if (count == 0) break;
        // The subtraction comes after the check of start and cannot go below zero. As hfs_read has
        // checked that block_count blocks fit the image, an extent that passes here lies inside
        // the image.
        if (start > g.block_count || count > g.block_count - start) return false;
        out.push_back(
            {g.blocks_at + uint64_t(start) * g.block_size, uint64_t(count) * g.block_size});
        blocks += count;
    }
    return true;
}

// The extents overflow records of one fork: (file id, fork type) to its
// records by their first block within the fork.
using overflow_map = std::map<std::pair<uint32_t, uint8_t>, std::map<uint32_t, const uint8_t *>>;

// A fork's extents: the three of its record and then the overflow records
// that continue it, until they cover size bytes, which they must. The last
// extent is cut to the size.
bool fork_extents(const volume_geometry &g, const uint8_t *first, uint64_t size, uint32_t id,
                  uint8_t type, const overflow_map &overflow, std::vector<hfs_extent> &out) {
    out.clear();
    uint32_t blocks = 0;
    if (!add_extents(g, first, out, blocks)) return false;
    const auto more = overflow.find({id, type});
    while (uint64_t(blocks) * g.block_size < size) {
        if (more == overflow.end()) return false;
        // A continuation is looked up by the number of fork blocks found so far. If the three
        // extents in the file's record hold 10 blocks each, the next overflow record has to begin
        // at block 30; a gap makes the fork unreadable.
        const auto next = more->second.find(blocks);
        if (next == more->second.end()) return false;
        const uint32_t before = blocks;
        // A record whose first extent is empty adds no blocks; without this test the same record
        // would be found again forever.
        if (!add_extents(g, next->second, out, blocks) || blocks == before) return false;
    }
    uint64_t left = size;
    size_t used = 0;
    for (; used < out.size() && left > 0; used++) {
        // The extents describe whole blocks, the size counts bytes. A fork of 1000 bytes in one
        // extent of 2048 keeps a length of 1000, and extents beyond the size are dropped, so
        // readers can add up lengths without knowing the size.
        out[used].length = std::min(out[used].length, left);
        left -= out[used].length;
    }
    out.resize(used);
    return true;
}

// One B-tree file read through its extents, node by node.
struct btree_file {
    const hfs_reader *read;
    std::vector<hfs_extent> extents;
    uint64_t size;

    bool node(uint32_t number, uint8_t *out) const {
        uint64_t at = uint64_t(number) * node_size;
        // The size is compared before it is subtracted from, so a node number past the end is
        // refused and not wrapped into range.
        if (at >= size || size - at < node_size) return false;
        // Nodes never straddle extents: both are whole 512-byte units.
        for (const hfs_extent &e : extents) {
            // The offset is carried from extent to extent. Node 10 is at byte 5120; if the first
            // extent has 4096 bytes, the node is found 1024 bytes into the second.
            if (at < e.length)
                return e.length - at >= node_size && (*read)(e.offset + at, out, node_size);
            at -= e.length;
        }
        return false;
    }
};

// A record seen in place: both pointers lead into the node's buffer, which must outlive the view.
struct record_view {
    const uint8_t *key; // the key's length byte
    const uint8_t *data;
    uint32_t data_size;
};

// The records of a leaf node, each checked to lie inside the node, in
// order and with its key inside the record.
bool leaf_records(const uint8_t *n, std::vector<record_view> &out) {
    out.clear();
    const uint32_t count = get16(n + 10);
    // With the offset of the free space, count + 1 offsets must fit behind the descriptor: at most
    // 248 records in a node of 512 bytes. The bound also keeps the table position below from
    // wrapping.
    if (count > (node_size - node_descriptor) / 2 - 1) return false;
    const uint32_t table = node_size - 2 * (count + 1); // the offsets' own place
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t start = get16(n + node_size - 2 * (i + 1));
        const uint32_t end = get16(n + node_size - 2 * (i + 2));
        // One record's end is the next one's start, so demanding start < end for each puts the
        // offsets in rising order and rules out overlaps.
        if (start < node_descriptor || end > table || start >= end) return false;
        // The key with its length byte is rounded up to an even size, matching leaf_record: a
        // length of 10 takes 12 bytes, a length of 13 takes 14.
        const uint32_t key_bytes = (1 + uint32_t(n[start]) + 1) & ~1u;
        if (key_bytes > end - start) return false;
        out.push_back({n + start, n + start + key_bytes, end - start - key_bytes});
    }
    return true;
}

// Every record of every leaf, by the chain of leaves from the header's
// first; each node visited once.
bool walk_leaves(const btree_file &t, const std::function<bool(const record_view &)> &visit,
                 std::vector<std::vector<uint8_t>> &keep) {
    uint8_t header[node_size];
    if (!t.node(0, header) || header[8] != header_node || get16(header + 10) < 3) return false;
    const uint8_t *h = header + node_descriptor;
    if (get16(h + 18) != node_size) return false;
    // The header's node count is capped by what the file can hold, so a damaged count cannot make
    // the table of visited nodes huge.
    const uint32_t total = uint32_t(std::min<uint64_t>(get32(h + 22), t.size / node_size));
    uint32_t number = get32(h + 10);
    if (get16(h + 0) == 0 || number == 0) return true; // an empty tree
    std::vector<bool> seen(total, false);
    std::vector<record_view> records;
    while (number != 0) {
        // A link back to a visited leaf would keep the walk going without end; it is reported as
        // damage, like a link beyond the tree.
        if (number >= total || seen[number]) return false;
        seen[number] = true;
        // The node buffers are kept for the caller because visit may store pointers into them, as
        // the overflow map does. Growing the outer vector moves the inner ones without moving
        // their bytes, so the pointers stay valid as long as keep does.
        keep.emplace_back(node_size);
        uint8_t *n = keep.back().data();
        if (!t.node(number, n) || n[8] != leaf_node || !leaf_records(n, records)) return false;
        for (const record_view &r : records)
            if (!visit(r)) return false;
        number = get32(n);
    }
    return true;
}

struct read_entry {
    uint32_t parent;
    hfs_node node;
};

// Hangs the entries under their folder, moving each node out of its read_entry, and goes down into
// subfolders. False means too deep a nesting or two names the Macintosh takes for one. Entries not
// reachable from the root are left alone; hfs_read notices them by the count in placed.
bool attach(std::map<uint32_t, std::vector<read_entry *>> &children, hfs_node &folder,
            size_t &placed, int depth) {
    if (depth > depth_max) return false;
    auto it = children.find(folder.id);
    if (it == children.end()) return true;
    std::vector<read_entry *> list = std::move(it->second);
    // The list is taken out of the map before the descent, so the contents of one folder id are
    // placed once.
    children.erase(it);
    for (read_entry *e : list) {
        folder.children.push_back(std::move(e->node));
        placed++;
        // The reference to the last child stays good during the recursion, which adds to that
        // child's own vector and not to this one.
        if (folder.children.back().folder &&
            !attach(children, folder.children.back(), placed, depth + 1))
            return false;
    }
    // Sorting waits until the subtrees are in place and move along with their folders. It also
    // brings equal names together for the check below.
    std::sort(
        folder.children.begin(), folder.children.end(),
        [](const hfs_node &a, const hfs_node &b) { return hfs_compare_names(a.name, b.name) < 0; });
    for (size_t i = 1; i < folder.children.size(); i++)
        if (hfs_compare_names(folder.children[i - 1].name, folder.children[i].name) == 0)
            return false;
    return true;
}

bool fail(std::string &why, const char *text) {
    why = text;
    return false;
}

} // namespace

bool hfs_read(const hfs_reader &read, uint64_t image_size, hfs_node &root, std::string &why) {
    root = {};
    uint8_t m[mdb_size];
    if (image_size < mdb_offset + sector || !read(mdb_offset, m, sizeof m))
        return fail(why, "The disk is too small for an HFS volume.");
    if (get16(m) != hfs_signature) return fail(why, "The disk holds no HFS volume.");
    // These numbers come from the disk and are checked before use: the block size must be a
    // nonzero multiple of 512, on which node reading relies, and the blocks must end within the
    // image. The product is taken in 64 bits, as both factors together can exceed 32.
    volume_geometry g{uint64_t(get16(m + 28)) * sector, get32(m + 20), get16(m + 18)};
    if (g.block_size == 0 || g.block_size % sector != 0)
        return fail(why, "The volume's allocation block size is damaged.");
    if (g.blocks_at > image_size ||
        uint64_t(g.block_count) * g.block_size > image_size - g.blocks_at)
        return fail(why, "The volume is larger than its disk.");

    overflow_map overflow;
    std::vector<std::vector<uint8_t>> extents_nodes, catalog_nodes;
    btree_file extents{&read, {}, get32(m + 130)};
    std::vector<hfs_extent> ranges;
    uint32_t blocks = 0;
    // The extents file has to be covered by the three extents in the MDB: the overflow records
    // that could continue it would be inside the file itself.
    if (!add_extents(g, m + 134, extents.extents, blocks) ||
        uint64_t(blocks) * g.block_size < extents.size)
        return fail(why, "The extents file lies outside the volume.");
    const bool extents_read = walk_leaves(
        extents,
        [&](const record_view &r) {
            // The 12 bytes are the three extents that add_extents will read through the stored
            // pointer, so the size has to be checked here.
            if (r.key[0] < extents_key_size || r.data_size < 12) return false;
            overflow[{get32(r.key + 2), r.key[1]}][get16(r.key + 6)] = r.data;
            return true;
        },
        extents_nodes);
    if (!extents_read) return fail(why, "The extents tree is damaged.");

    btree_file catalog{&read, {}, get32(m + 146)};
    // The catalog itself may be fragmented, so the extents tree has to be read before it.
    if (!fork_extents(g, m + 150, catalog.size, catalog_file_id, 0, overflow, catalog.extents))
        return fail(why, "The catalog file lies outside the volume.");
    std::map<uint32_t, read_entry> folders;
    std::vector<read_entry> files;
    bool fork_damage = false;
    const bool catalog_read = walk_leaves(
        catalog,
        [&](const record_view &r) {
            const uint32_t key_length = r.key[0];
            if (key_length == 0) return true; // a deleted record
            // The key's length is tested first, because the name's length byte is part of the key
            // only from a length of 6 on. The name may be shorter than the key has room for, but
            // not longer.
            if (key_length < 6 || r.key[6] > key_length - 6 || r.key[6] > hfs_name_max)
                return false;
            read_entry e{get32(r.key + 2), {}};
            e.node.name.assign(reinterpret_cast<const char *>(r.key + 7), r.key[6]);
            const uint8_t *d = r.data;
            if (r.data_size < 2) return false;
            if (d[0] == dir_record) {
                if (r.data_size < dir_record_size) return false;
                e.node.folder = true;
                e.node.id = get32(d + 6);
                e.node.created = get32(d + 10);
                e.node.modified = get32(d + 14);
                std::memcpy(e.node.finder_info, d + 22, 16);
                std::memcpy(e.node.extended_info, d + 38, 16);
                // A second folder with the same id is not inserted, which ends the walk as a
                // damaged catalog.
                return folders.emplace(e.node.id, std::move(e)).second;
            }
            if (d[0] != file_record) return true; // threads
            if (r.data_size < file_record_size) return false;
            e.node.id = get32(d + 20);
            e.node.locked = d[2] & 1;
            std::memcpy(e.node.finder_info, d + 4, 16);
            e.node.created = get32(d + 44);
            e.node.modified = get32(d + 48);
            std::memcpy(e.node.extended_info, d + 56, 16);
            e.node.data.size = get32(d + 26);
            e.node.resource.size = get32(d + 36);
            if (!fork_extents(g, d + 74, e.node.data.size, e.node.id, 0x00, overflow,
                              e.node.data.extents) ||
                !fork_extents(g, d + 86, e.node.resource.size, e.node.id, 0xFF, overflow,
                              e.node.resource.extents))
                fork_damage = true;
            files.push_back(std::move(e));
            return true;
        },
        catalog_nodes);
    if (!catalog_read) return fail(why, "The catalog tree is damaged.");
    if (fork_damage) return fail(why, "A file's blocks lie outside the volume.");

    auto top = folders.find(hfs_root_id);
    if (top == folders.end() || top->second.parent != 1)
        return fail(why, "The volume's root folder is missing.");
    root = std::move(top->second.node);
    root.folder = true;
    // The root is taken out so that neither the lists of children nor the count of placed entries
    // includes it.
    folders.erase(top);
    // The lists point into folders and files, so neither container may change from here on. attach
    // empties the nodes but leaves the entries where they are.
    std::map<uint32_t, std::vector<read_entry *>> children;
    for (auto &f : folders)
        children[f.second.parent].push_back(&f.second);
    for (read_entry &f : files)
        children[f.parent].push_back(&f);
    // Files and folders share one range of ids. This must run before attach, which moves the nodes
    // out of their entries.
    std::vector<uint32_t> ids{root.id};
    for (const auto &f : folders)
        ids.push_back(f.first);
    for (const read_entry &f : files)
        ids.push_back(f.node.id);
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return fail(why, "The catalog gives two entries one id.");
    size_t placed = 0;
    if (!attach(children, root, placed, 0))
        return fail(why, "The catalog's folders are nested too deep or hold one name twice.");
    // An entry stays unplaced when its parent id names no folder, or a file, or when folders
    // contain each other in a ring that the root does not reach.
    if (placed != folders.size() + files.size())
        return fail(why, "The catalog holds entries whose folder is missing.");
    return true;
}

// Passes the fork's bytes to sink in order, in pieces of up to 64 KiB. The result is false both
// when a read fails and when sink asks to stop; an empty fork gives true without a call to sink.
// The extents must be those of fork_extents, already cut to the fork's size.
bool hfs_read_fork(const hfs_reader &read, const hfs_fork &fork,
                   const std::function<bool(const uint8_t *, size_t)> &sink) {
    std::vector<uint8_t> piece(1 << 16);
    for (const hfs_extent &e : fork.extents)
        for (uint64_t done = 0; done < e.length;) {
            const size_t n = size_t(std::min<uint64_t>(piece.size(), e.length - done));
            if (!read(e.offset + done, piece.data(), n) || !sink(piece.data(), n)) return false;
            done += n;
        }
    return true;
}

// Uses the same hash as copy_fork, so a fork whose bytes are unchanged since hfs_build gives the
// same value again. After a failed read fork.hash keeps its old value.
bool hfs_fork_hash(const hfs_reader &read, hfs_fork &fork) {
    hfs_hasher h;
    if (!hfs_read_fork(read, fork, [&h](const uint8_t *p, size_t n) {
            h.add(p, n);
            return true;
        }))
        return false;
    fork.hash = h.state;
    return true;
}
