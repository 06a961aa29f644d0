// Writes what the Macintosh shows: the 1-bit frame buffer, 342
// lines of 64 bytes, most significant bit leftmost, a set bit black.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory/mac_screen.h"
#include "memory/memory.h"
#include "shell/emulator.h"

std::string screen_dump_path;

namespace {

constexpr uint32_t screen_address = MAC_SCREEN_ADDRESS;
constexpr int screen_width = MAC_SCREEN_WIDTH, screen_height = MAC_SCREEN_HEIGHT,
              row_bytes = MAC_SCREEN_ROW_BYTES;

void put_be32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

uint32_t crc32(const uint8_t *data, size_t n, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put_chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data) {
    put_be32(png, uint32_t(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_be32(png, crc32(png.data() + start, png.size() - start));
}

// A 1-bit greyscale PNG (0 black) in stored deflate blocks: no compressor
// needed, and the screen is small.
std::vector<uint8_t> encode_png(const uint8_t *screen) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < screen_height; y++) {
        raw.push_back(0); // filter: none
        for (int x = 0; x < row_bytes; x++)
            raw.push_back(uint8_t(~screen[y * row_bytes + x]));
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t pos = 0; pos < raw.size();) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
        pos += n;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(z, b << 16 | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put_be32(header, screen_width);
    put_be32(header, screen_height);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // depth 1, greyscale
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", {});
    return png;
}

bool ends_with(const std::string &s, const char *suffix) {
    const std::string t(suffix);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

} // namespace

std::string absolute_dump_path(const char *path) {
    if (!path || !*path) return "";
    char resolved[PATH_MAX];
    // The file need not exist yet: resolve its folder, keep its name.
    std::string p(path);
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : p.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!realpath(folder.c_str(), resolved)) return p;
    std::string absolute(resolved);
    // The root alone already ends in its slash.
    if (absolute.back() != '/') absolute += '/';
    return absolute + name;
}

void remember_screen_dump_path() {
    screen_dump_path = absolute_dump_path(std::getenv("KESTROVA_SCREEN_DUMP"));
}

// Opened without waiting and only as a regular file: a FIFO nobody reads, or
// a device, would hold the shutdown up. A name that is there but is no
// regular file is refused before the open, which could have side effects on
// a device; the open itself may still meet one (a race), hence the fstat.
FILE *open_dump_file(const std::string &path, std::string &why) {
    constexpr const char *not_regular = "not a regular file";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "it is a folder" : not_regular;
        return nullptr;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = not_regular;
    else if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = std::strerror(errno);
    else if (FILE *f = fdopen(fd, "wb"))
        return f;
    else
        why = std::strerror(errno);
    close(fd);
    return nullptr;
}

bool write_screen_dump(const std::string &path, std::string *why) {
    std::string reason;
    if (!why) why = &reason;
    if (!mac_ram) {
        *why = "the Macintosh has no memory yet";
        return false;
    }
    // A screenshot is taken while the 68000 runs: the screen is read once,
    // as another thread reads guest memory (memory.h), and written from the copy.
    std::vector<uint8_t> copy(size_t(row_bytes) * screen_height);
    read_shared_ram(copy.data(), screen_address, uint32_t(copy.size()));
    const uint8_t *screen = copy.data();
    FILE *f = open_dump_file(path, *why);
    if (!f) return false;
    bool ok;
    if (ends_with(path, ".png")) {
        const std::vector<uint8_t> png = encode_png(screen);
        ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    } else {
        std::fprintf(f, "P4\n%d %d\n", screen_width, screen_height);
        ok = std::fwrite(screen, 1, row_bytes * screen_height, f) ==
             size_t(row_bytes * screen_height);
    }
    if (!ok) *why = std::strerror(errno);
    if (std::fclose(f) != 0 && ok) {
        *why = std::strerror(errno);
        ok = false;
    }
    return ok;
}
