// The opener of ROM and disk images. Whether a file is compressed follows from
// its name alone; a compressed one is unpacked in-process into a file created
// private (0600) in TMPDIR and unlinked at once, so the copy vanishes with its
// stream even if the program dies. gzip streams go through zlib, which checks
// every member's CRC and length; other compressed streams and archives through
// libarchive, with only the filters that decompress in-process: no program is
// ever started on a file's content. zlib and libarchive are loaded when the
// first such file is opened, so that a start without one never maps them
// (libarchive brings a dozen libraries). Only regular files are opened, and they
// are opened without waiting, so a FIFO or a device cannot stall start-up.
#include "disk/image_open.h"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"

unpacked_file *unpacked_files;
uint64_t unpacked_size_limit = uint64_t(2) << 30;
uint64_t unpack_reserve_minimum = uint64_t(256) << 20;

uint64_t unpack_room(uint64_t fs_size, uint64_t fs_free) {
    const uint64_t tenth = fs_size / 10;
    const uint64_t reserve = tenth > unpack_reserve_minimum ? tenth : unpack_reserve_minimum;
    return fs_free > reserve ? fs_free - reserve : 0;
}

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

// Why an open failed, said in one line by say_failure.
enum class failure {
    none,
    system,
    not_regular,
    folder,
    damaged,
    no_member,
    too_large,
    no_room,
    stopped,
    no_libarchive
};

// Where unpacked bytes go: a file that refuses to grow past the size cap or
// into the temporary file system's reserve, and that stops taking bytes once
// it holds the `needed` ones (0: all).
struct unpack_sink {
    int fd;
    uint64_t written, limit, needed;
    bool limit_is_room; // the free space, not the size cap, sets limit
    bool complete;      // needed bytes are in: the rest is not unpacked
    uint64_t next_room_check;
    failure why;
    int error;
};

constexpr uint64_t room_check_interval = 64u << 20;

// The free space is looked at again as the copy grows: other programs fill
// the same file system.
void update_limit(unpack_sink &sink) {
    sink.limit = unpacked_size_limit;
    sink.limit_is_room = false;
    sink.next_room_check = sink.written + room_check_interval;
    struct statvfs fs;
    if (fstatvfs(sink.fd, &fs) != 0) return;
    const uint64_t room =
        unpack_room(uint64_t(fs.f_blocks) * fs.f_frsize, uint64_t(fs.f_bavail) * fs.f_frsize);
    if (room <= sink.limit - sink.written) {
        sink.limit = sink.written + room;
        sink.limit_is_room = true;
    }
}

unpack_sink make_sink(int fd, uint64_t needed) {
    unpack_sink sink{fd, 0, 0, needed, false, false, 0, failure::none, 0};
    update_limit(sink);
    return sink;
}

// A quit that began while a dropped image is unpacked ends the unpacking
// within one piece (64 KB out): the shutdown does not wait for gigabytes.
// At start-up the flag is never set; a stop signal then ends the process.
bool quit_stops(unpack_sink &sink) {
    if (!quit_begun.load(std::memory_order_relaxed)) return false;
    sink.why = failure::stopped;
    return true;
}

bool refuse_size(unpack_sink &sink) {
    sink.why = sink.limit_is_room ? failure::no_room : failure::too_large;
    return false;
}

// A member of this size (when the archive tells it) would fit.
bool fits(const unpack_sink &sink, uint64_t size) {
    if (sink.needed && size > sink.needed) size = sink.needed;
    return size <= sink.limit - sink.written;
}

bool sink_write(unpack_sink &sink, const uint8_t *data, size_t size) {
    if (sink.needed && size > sink.needed - sink.written) {
        size = size_t(sink.needed - sink.written);
        sink.complete = true;
    }
    if (sink.written >= sink.next_room_check) update_limit(sink);
    if (size > sink.limit - sink.written) return refuse_size(sink);
    sink.written += size;
    while (size > 0) {
        const ssize_t n = write(sink.fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink.why = failure::system;
            sink.error = n < 0 ? errno : ENOSPC;
            return false;
        }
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

// A library's calls, by their own names: LIST(X) names them; the record
// holds a pointer for each, filled from the library, loaded by its soname at
// the first use. Null when it is not installed or lacks a call.
#define KESTROVA_CALL_POINTER(name) decltype(&::name) name;
#define KESTROVA_CALL_LOOKUP(name)                                                                 \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                       \
    complete = complete && calls.name;

template <typename Calls> const Calls *load_calls(const char *soname) {
    void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static Calls calls;
    return calls.fill(library) ? &calls : nullptr;
}

// What the gzip reader calls of zlib.
#define KESTROVA_ZLIB_CALLS(X) X(inflateInit2_) X(inflate) X(inflateReset) X(inflateEnd)

struct zlib_calls {
    KESTROVA_ZLIB_CALLS(KESTROVA_CALL_POINTER)
    bool fill(void *library) {
        zlib_calls &calls = *this;
        bool complete = true;
        KESTROVA_ZLIB_CALLS(KESTROVA_CALL_LOOKUP)
        return complete;
    }
};

// zlib, loaded at the first gzip file: linked, it was one more library for
// every start to map and relocate.
const zlib_calls *zlib() {
    static const zlib_calls *const loaded = load_calls<zlib_calls>("libz.so.1");
    return loaded;
}

// Inflates every member of a gzip file, as gzip does for concatenated files;
// zero bytes after a member are padding. A bad CRC, a wrong length, a
// truncated member or anything but another member behind one fails.
bool inflate_gzip(const zlib_calls &lib, int fd, unpack_sink &sink) {
    std::vector<uint8_t> in(chunk_size), out(chunk_size);
    z_stream z{};
    if (lib.inflateInit2_(&z, 16 + MAX_WBITS, ZLIB_VERSION, int(sizeof z)) != Z_OK) return false;
    bool member_done = false, ok = true;
    while (ok && !sink.complete) {
        if (quit_stops(sink)) {
            ok = false;
            break;
        }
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
            ok = lib.inflateReset(&z) == Z_OK;
            continue;
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int r = lib.inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that this chunk of input is used up.
        const bool progress =
            r == Z_OK || r == Z_STREAM_END || (r == Z_BUF_ERROR && z.avail_in == 0);
        ok = progress && sink_write(sink, out.data(), out.size() - z.avail_out);
        if (r == Z_STREAM_END) member_done = true;
    }
    lib.inflateEnd(&z);
    return ok;
}

// What the unpacking calls of libarchive.
#define KESTROVA_ARCHIVE_CALLS(X)                                                                  \
    X(archive_read_new)                                                                            \
    X(archive_read_free)                                                                           \
    X(archive_read_open_fd)                                                                        \
    X(archive_read_next_header)                                                                    \
    X(archive_read_data)                                                                           \
    X(archive_errno)                                                                               \
    X(archive_filter_count)                                                                        \
    X(archive_entry_filetype)                                                                      \
    X(archive_entry_size)                                                                          \
    X(archive_entry_size_is_set)                                                                   \
    X(archive_read_support_format_raw)                                                             \
    X(archive_read_support_format_all)                                                             \
    X(archive_read_support_filter_gzip)                                                            \
    X(archive_read_support_filter_bzip2)                                                           \
    X(archive_read_support_filter_compress)                                                        \
    X(archive_read_support_filter_xz)                                                              \
    X(archive_read_support_filter_lzma)                                                            \
    X(archive_read_support_filter_lzip)                                                            \
    X(archive_read_support_filter_lz4)                                                             \
    X(archive_read_support_filter_zstd)

struct archive_calls {
    KESTROVA_ARCHIVE_CALLS(KESTROVA_CALL_POINTER)
    bool fill(void *library) {
        archive_calls &calls = *this;
        bool complete = true;
        KESTROVA_ARCHIVE_CALLS(KESTROVA_CALL_LOOKUP)
        return complete;
    }
};

// The library by its soname, as the dynamic linker would have found it.
const archive_calls *libarchive() {
    static const archive_calls *const loaded = load_calls<archive_calls>("libarchive.so.13");
    return loaded;
}

bool copy_entry_data(const archive_calls &lib, archive *a, unpack_sink &sink) {
    std::vector<uint8_t> out(chunk_size);
    while (!sink.complete) {
        if (quit_stops(sink)) return false;
        const la_ssize_t n = lib.archive_read_data(a, out.data(), out.size());
        if (n == 0) return true;
        if (n < 0) return false;
        if (!sink_write(sink, out.data(), size_t(n))) return false;
    }
    return true;
}

// The first regular member of an archive, or the whole of a compressed
// stream. A stream that no filter recognised is not compressed at all, which
// gzip would refuse too.
bool copy_first_regular_entry(const archive_calls &lib, archive *a, packing kind,
                              unpack_sink &sink) {
    archive_entry *entry;
    while (lib.archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        if (kind == packing::stream && lib.archive_filter_count(a) < 2) return false;
        if (lib.archive_entry_filetype(entry) != AE_IFREG) continue;
        if (lib.archive_entry_size_is_set(entry) &&
            !fits(sink, uint64_t(lib.archive_entry_size(entry))))
            return refuse_size(sink);
        return copy_entry_data(lib, a, sink);
    }
    if (kind == packing::archive && lib.archive_errno(a) == 0) sink.why = failure::no_member;
    return false;
}

using filter_support = int (*)(archive *);

// The filters this libarchive decompresses itself. A filter it was built
// without registers a bidder that runs an external program instead and
// answers ARCHIVE_WARN: those are left out, as are lrzip, lzop and grzip,
// which always run one.
const std::vector<filter_support> &in_process_filters(const archive_calls &lib) {
    static const std::vector<filter_support> filters = [&] {
        const filter_support candidates[] = {
            lib.archive_read_support_filter_gzip,     lib.archive_read_support_filter_bzip2,
            lib.archive_read_support_filter_compress, lib.archive_read_support_filter_xz,
            lib.archive_read_support_filter_lzma,     lib.archive_read_support_filter_lzip,
            lib.archive_read_support_filter_lz4,      lib.archive_read_support_filter_zstd,
        };
        std::vector<filter_support> found;
        for (const filter_support f : candidates) {
            archive *probe = lib.archive_read_new();
            if (!probe) continue;
            if (f(probe) == ARCHIVE_OK) found.push_back(f);
            lib.archive_read_free(probe);
        }
        return found;
    }();
    return filters;
}

bool unpack_with_libarchive(int fd, packing kind, unpack_sink &sink) {
    const archive_calls *lib = libarchive();
    if (!lib) {
        sink.why = failure::no_libarchive;
        return false;
    }
    archive *a = lib->archive_read_new();
    if (!a) return false;
    for (const filter_support f : in_process_filters(*lib))
        f(a);
    if (kind == packing::stream)
        lib->archive_read_support_format_raw(a);
    else
        lib->archive_read_support_format_all(a);
    const bool ok = lib->archive_read_open_fd(a, fd, chunk_size) == ARCHIVE_OK &&
                    copy_first_regular_entry(*lib, a, kind, sink);
    lib->archive_read_free(a);
    return ok;
}

// Opens path without waiting (a FIFO with no writer, a terminal) and keeps
// the descriptor only for a regular file, or a block device when devices
// are allowed; -1 with why set otherwise. Waiting reads are restored after.
int open_regular(const char *path, int flags, bool devices, failure &why, int &error) {
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = failure::system;
        error = errno;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = failure::system;
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        why = failure::folder;
    } else if (!S_ISREG(st.st_mode) && !(devices && S_ISBLK(st.st_mode))) {
        why = failure::not_regular;
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        return fd;
    } else {
        why = failure::system;
        error = errno;
    }
    close(fd);
    return -1;
}

// Unpacks source into the file open on target_fd.
bool unpack_into(const compressed_source &source, int target_fd, uint64_t needed, failure &why,
                 int &error) {
    const int fd = open_regular(source.path, O_RDONLY, false, why, error);
    if (fd < 0) return false;
    unpack_sink sink = make_sink(target_fd, needed);
    // Without zlib, libarchive's gzip filter (which itself needs zlib).
    const zlib_calls *z = source.kind == packing::stream && has_gzip_magic(fd) ? zlib() : nullptr;
    const bool ok = z ? inflate_gzip(*z, fd, sink) : unpack_with_libarchive(fd, source.kind, sink);
    close(fd);
    if (!ok) {
        why = sink.why == failure::none ? failure::damaged : sink.why;
        error = sink.error;
    }
    return ok;
}

// A new file only this user can read, whose name is removed at once.
int create_private_file(char *name, size_t size) {
    const char *dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    const int n = std::snprintf(name, size, "%s/kestrova-XXXXXX", dir);
    if (n < 0 || size_t(n) >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
}

char failure_text[1200];

int errno_of(failure why, int error) {
    switch (why) {
    case failure::system: return error;
    case failure::folder: return EISDIR;
    case failure::not_regular: return ENODEV;
    case failure::too_large: return EFBIG;
    case failure::no_room: return ENOSPC;
    case failure::stopped: return ECANCELED;
    default: return EINVAL;
    }
}

// The line image_open_failure gives, and errno to match; a file that does
// not exist is no failure worth a line for an opener whose callers try
// optional names (fd1.image ...).
void note_failure(const char *path, failure why, int error, packing kind) {
    char reason[160];
    switch (why) {
    case failure::folder: std::snprintf(reason, sizeof reason, "it is a folder"); break;
    case failure::not_regular: std::snprintf(reason, sizeof reason, "not a regular file"); break;
    case failure::damaged:
        std::snprintf(reason, sizeof reason, "%s",
                      kind == packing::archive ? "damaged, or not an archive"
                                               : "damaged, or not compressed");
        break;
    case failure::no_member:
        std::snprintf(reason, sizeof reason, "the archive holds no regular file");
        break;
    case failure::no_libarchive:
        std::snprintf(reason, sizeof reason, "libarchive (package libarchive13) is not installed");
        break;
    case failure::too_large:
        std::snprintf(reason, sizeof reason, "it unpacks to more than %llu MB",
                      static_cast<unsigned long long>(unpacked_size_limit >> 20));
        break;
    case failure::no_room:
        std::snprintf(reason, sizeof reason, "no room to unpack it in the temporary folder");
        break;
    case failure::stopped:
        std::snprintf(reason, sizeof reason, "the quit stopped its unpacking");
        break;
    default: std::snprintf(reason, sizeof reason, "%s", std::strerror(error)); break;
    }
    if (why == failure::system && error == ENOENT)
        failure_text[0] = '\0';
    else
        std::snprintf(failure_text, sizeof failure_text, "Cannot open %s: %s.", path, reason);
    errno = errno_of(why, error);
}

int open_mode_flags(const char *mode) {
    return std::strchr(mode, '+') ? O_RDWR : O_RDONLY;
}

// A plain (not compressed) image.
FILE *open_plain(const char *path, const char *mode) {
    if (mode[0] != 'r') return std::fopen(path, mode);
    failure why = failure::none;
    int error = 0;
    const int fd = open_regular(path, open_mode_flags(mode), true, why, error);
    FILE *stream = fd >= 0 ? fdopen(fd, mode) : nullptr;
    if (fd >= 0 && !stream) {
        why = failure::system;
        error = errno;
        close(fd);
    }
    if (!stream) note_failure(path, why, error, packing::stream);
    return stream;
}

} // namespace

int unpack_image(const char *path, const char *target) {
    compressed_source source;
    if (!find_compressed(path, source)) return 0;
    if (!target) return 1;
    const int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    failure why = failure::none;
    int error = 0;
    const bool unpacked = unpack_into(source, fd, 0, why, error);
    if (!unpacked) note_failure(source.path, why, error, source.kind);
    const bool ok = close(fd) == 0 && unpacked;
    if (!ok) unlink(target); // no half copy stays behind
    return ok ? 1 : 0;
}

bool compressed_source_of(const char *path, char *out, size_t size) {
    compressed_source source;
    if (!find_compressed(path, source) || size == 0) return false;
    std::snprintf(out, size, "%s", source.path);
    return true;
}

const char *image_open_failure() {
    return failure_text;
}

FILE *image_fopen(const char *path, const char *mode, uint64_t needed) {
    failure_text[0] = '\0';
    compressed_source source;
    if (!find_compressed(path, source)) return open_plain(path, mode);

    auto *node = new (std::nothrow) unpacked_file{};
    if (!node) return nullptr;
    failure why = failure::none;
    int error = 0;
    const int fd = create_private_file(node->name, sizeof node->name);
    FILE *stream = nullptr;
    if (fd < 0) {
        error = errno;
        std::snprintf(failure_text, sizeof failure_text,
                      "Cannot open %s: no file for its unpacked copy in the temporary folder (%s).",
                      source.path, std::strerror(error));
        errno = error;
    } else if (unpack_into(source, fd, needed, why, error) && lseek(fd, 0, SEEK_SET) == 0) {
        stream = fdopen(fd, mode);
    } else {
        note_failure(source.path, why, error, source.kind);
    }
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

bool image_is_unpacked(FILE *stream) {
    for (const unpacked_file *node = unpacked_files; node; node = node->next)
        if (node->stream == stream) return true;
    return false;
}

void image_fclose_all() {
    while (unpacked_files) {
        unpacked_file *node = unpacked_files;
        unpacked_files = node->next;
        std::fclose(node->stream);
        delete node;
    }
}
