// The opener of ROM and disk images. Whether a file is compressed follows from
// its name alone; a compressed one is unpacked in-process into a file created
// private (0600) in TMPDIR and unlinked at once, so the copy vanishes with its
// stream even if the program dies. gzip streams go through zlib, which checks
// every member's CRC and length; other compressed streams and archives through
// libarchive.
#include "disk/image_open.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

unpacked_file *unpacked_files;
uint64_t unpacked_size_limit = uint64_t(2) << 30;

namespace {

// A compressed stream holds the whole image (what `gzip -d -c` prints); an
// archive holds it as its first regular member.
enum class packing { stream, archive };

struct extension_rule {
    const char *text;
    packing kind;
};

// The file's own extension, compared without regard to case.
constexpr extension_rule own_extensions[] = {
    {"z", packing::stream},    {"gz", packing::stream},   {"adz", packing::stream},
    {"roz", packing::stream},  {"lha", packing::archive}, {"lzh", packing::archive},
    {"zip", packing::archive},
};

// Suffixes appended to the name, tried in this order and exactly this case.
constexpr extension_rule appended_suffixes[] = {
    {".z", packing::stream},    {".Z", packing::stream},    {".gz", packing::stream},
    {".GZ", packing::stream},   {".adz", packing::stream},  {".roz", packing::stream},
    {".lha", packing::archive}, {".LHA", packing::archive}, {".lzh", packing::archive},
    {".LZH", packing::archive}, {".zip", packing::archive}, {".ZIP", packing::archive},
};

struct compressed_source {
    char path[1024];
    packing kind;
};

constexpr size_t chunk_size = 64 * 1024;

bool exists(const char *path) {
    return access(path, F_OK) == 0;
}

bool find_compressed(const char *path, compressed_source &source) {
    const char *dot = std::strrchr(path, '.');
    if (dot && exists(path)) {
        for (const auto &rule : own_extensions) {
            if (strcasecmp(dot + 1, rule.text) != 0) continue;
            if (std::strlen(path) >= sizeof source.path) return false;
            std::strcpy(source.path, path);
            source.kind = rule.kind;
            return true;
        }
    }
    for (const auto &rule : appended_suffixes) {
        const int n = std::snprintf(source.path, sizeof source.path, "%s%s", path, rule.text);
        if (n < 0 || size_t(n) >= sizeof source.path) return false;
        if (exists(source.path)) {
            source.kind = rule.kind;
            return true;
        }
    }
    return false;
}

// Where unpacked bytes go: a file that refuses to grow past its limit.
struct unpack_sink {
    int fd;
    uint64_t written;
    uint64_t limit;
};

unpack_sink make_sink(int fd) {
    unpack_sink sink{fd, 0, unpacked_size_limit};
    struct statvfs fs;
    if (fstatvfs(fd, &fs) == 0) {
        const uint64_t free_bytes = uint64_t(fs.f_bavail) * fs.f_frsize;
        if (free_bytes < sink.limit) sink.limit = free_bytes;
    }
    return sink;
}

bool fits(const unpack_sink &sink, uint64_t size) {
    return size <= sink.limit - sink.written;
}

bool sink_write(unpack_sink &sink, const uint8_t *data, size_t size) {
    if (!fits(sink, size)) return false;
    sink.written += size;
    while (size > 0) {
        const ssize_t n = write(sink.fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads up to size bytes; -1 on a read error.
ssize_t read_some(int fd, uint8_t *buffer, size_t size) {
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool has_gzip_magic(int fd) {
    uint8_t magic[2];
    const bool gzip = pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    return gzip;
}

// Inflates every member of a gzip file, as gzip does for concatenated files;
// zero bytes after a member are padding. A bad CRC, a wrong length, a
// truncated member or anything but another member behind one fails.
bool inflate_gzip(int fd, unpack_sink &sink) {
    std::vector<uint8_t> in(chunk_size), out(chunk_size);
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    bool member_done = false, ok = true;
    while (ok) {
        if (z.avail_in == 0) {
            const ssize_t n = read_some(fd, in.data(), in.size());
            if (n <= 0) {
                ok = n == 0 && member_done;
                break;
            }
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        if (member_done) {
            while (z.avail_in > 0 && *z.next_in == 0) {
                z.next_in++;
                z.avail_in--;
            }
            if (z.avail_in == 0) continue;
            member_done = false;
            ok = inflateReset(&z) == Z_OK;
            continue;
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that this chunk of input is used up.
        const bool progress =
            r == Z_OK || r == Z_STREAM_END || (r == Z_BUF_ERROR && z.avail_in == 0);
        ok = progress && sink_write(sink, out.data(), out.size() - z.avail_out);
        if (r == Z_STREAM_END) member_done = true;
    }
    inflateEnd(&z);
    return ok;
}

bool copy_entry_data(archive *a, unpack_sink &sink) {
    std::vector<uint8_t> out(chunk_size);
    for (;;) {
        const la_ssize_t n = archive_read_data(a, out.data(), out.size());
        if (n == 0) return true;
        if (n < 0 || !sink_write(sink, out.data(), size_t(n))) return false;
    }
}

// The first regular member of an archive, or the whole of a compressed
// stream. A stream that no filter recognised is not compressed at all, which
// gzip would refuse too.
bool copy_first_regular_entry(archive *a, packing kind, unpack_sink &sink) {
    archive_entry *entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        if (kind == packing::stream && archive_filter_count(a) < 2) return false;
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        if (archive_entry_size_is_set(entry) && !fits(sink, uint64_t(archive_entry_size(entry))))
            return false;
        return copy_entry_data(a, sink);
    }
    return false;
}

bool unpack_with_libarchive(int fd, packing kind, unpack_sink &sink) {
    archive *a = archive_read_new();
    if (!a) return false;
    archive_read_support_filter_all(a);
    if (kind == packing::stream)
        archive_read_support_format_raw(a);
    else
        archive_read_support_format_all(a);
    const bool ok = archive_read_open_fd(a, fd, chunk_size) == ARCHIVE_OK &&
                    copy_first_regular_entry(a, kind, sink);
    archive_read_free(a);
    return ok;
}

// Unpacks source into the file open on target_fd.
bool unpack_into(const compressed_source &source, int target_fd) {
    const int fd = open(source.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unpack_sink sink = make_sink(target_fd);
    const bool ok = source.kind == packing::stream && has_gzip_magic(fd)
                        ? inflate_gzip(fd, sink)
                        : unpack_with_libarchive(fd, source.kind, sink);
    close(fd);
    return ok;
}

// A new file only this user can read, whose name is removed at once.
int create_private_file(char *name, size_t size) {
    const char *dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    const int n = std::snprintf(name, size, "%s/kestrova-XXXXXX", dir);
    if (n < 0 || size_t(n) >= size) return -1;
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
}

} // namespace

int unpack_image(const char *path, const char *target) {
    compressed_source source;
    if (!find_compressed(path, source)) return 0;
    if (!target) return 1;
    const int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const bool ok = unpack_into(source, fd);
    return close(fd) == 0 && ok ? 1 : 0;
}

FILE *image_fopen(const char *path, const char *mode) {
    compressed_source source;
    if (!find_compressed(path, source)) return std::fopen(path, mode);

    auto *node = new (std::nothrow) unpacked_file{};
    if (!node) return nullptr;
    const int fd = create_private_file(node->name, sizeof node->name);
    FILE *stream = nullptr;
    if (fd >= 0 && unpack_into(source, fd) && lseek(fd, 0, SEEK_SET) == 0)
        stream = fdopen(fd, mode);
    if (!stream) {
        if (fd >= 0) close(fd);
        delete node;
        return nullptr;
    }
    node->stream = stream;
    node->next = unpacked_files;
    unpacked_files = node;
    return stream;
}

int image_fclose(FILE *stream) {
    if (!stream) return EOF;
    for (unpacked_file **link = &unpacked_files; *link; link = &(*link)->next) {
        unpacked_file *node = *link;
        if (node->stream != stream) continue;
        *link = node->next;
        const int result = std::fclose(stream);
        delete node;
        return result;
    }
    return std::fclose(stream);
}

void image_fclose_all() {
    while (unpacked_files) {
        unpacked_file *node = unpacked_files;
        unpacked_files = node->next;
        std::fclose(node->stream);
        delete node;
    }
}
