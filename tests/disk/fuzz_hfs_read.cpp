// Fuzz target for the HFS reader: the input is the disk image. Whatever the
// bytes, the reader either refuses them or gives a tree whose forks lie
// inside the image, and reading every fork stays inside it too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "disk/hfs_volume.h"

namespace {

void check_forks(const hfs_reader &read, uint64_t size, const hfs_node &n) {
    for (const hfs_fork *f : {&n.data, &n.resource}) {
        uint64_t total = 0;
        for (const hfs_extent &e : f->extents) {
            if (e.offset > size || e.length > size - e.offset) std::abort();
            total += e.length;
        }
        if (total != f->size) std::abort();
        hfs_fork copy = *f;
        if (!hfs_fork_hash(read, copy)) std::abort();
    }
    for (const hfs_node &c : n.children)
        check_forks(read, size, c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const hfs_reader read = [data, size](uint64_t at, void *out, size_t n) {
        if (at > size || n > size - at) return false;
        std::memcpy(out, data + at, n);
        return true;
    };
    hfs_node root;
    std::string why;
    if (hfs_read(read, size, root, why)) check_forks(read, size, root);
    return 0;
}
