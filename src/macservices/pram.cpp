// Parameter RAM and the clock: the 256 bytes of the Macintosh's clock chip,
// kept in memory and in the file pram_path between runs, and the chip's
// seconds counter, taken from the host clock (hostcalls 2..7).
//
// The host clock is never set. When the Macintosh sets its clock, the
// difference to the host clock is kept and saved beside the parameter RAM,
// in pram_path + ".clock" (one line: the difference in seconds), so that a
// Macintosh set to its own time keeps it across runs as a battery-backed
// clock chip would; the parameter RAM file stays the 256 raw bytes.
//
// The file is the user's: only one of exactly 256 bytes (or an empty or new
// one) is taken for parameter RAM, and only one the user may write is
// replaced. It is locked while the run has it, as disk images are, so that
// two instances never both save into it; a run that may not save keeps its
// parameter RAM in memory only, and says so in one line.
#include <fcntl.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cpu/registers.h"
#include "disk/driver_common.h"
#include "macservices/macservices.h"
#include "memory/memory.h"
#include "platform/diagnostics.h"
#include "platform/options.h"
#include "platform/platform.h"

uint8_t pram_data[256];

namespace {

// Only what was loaded is saved: a run that never read the file (a test, a
// start that failed early) must not replace it with zeros.
bool pram_loaded;

// The file as it was read, when it held exactly 256 bytes: a quit that
// changed nothing leaves it alone (no write, no sync, no new inode).
struct pram_file_state {
    std::string path;
    bool whole = false;
    bool absent = false; // no file was there: a first run
    uint8_t bytes[256] = {};
    bool clock_file = false; // a valid clock file was there
    int64_t clock_offset = 0;
};
pram_file_state as_loaded;

// The system parameter block in low memory: its first 16 bytes are
// parameter RAM 0x10..0x1F, its last 4 parameter RAM 0x08..0x0B.
constexpr uint32_t sys_param_address = 0x1F8;
constexpr uint32_t time_address = 0x20C;

// A clock difference beyond this is no clock a Macintosh can set (its
// counter has 32 bits) and is taken for a damaged file.
constexpr int64_t max_clock_offset = int64_t(1) << 33;

std::string clock_path() {
    return std::string(pram_path) + ".clock";
}

void load_clock_offset() {
    set_real_time_clock_offset(0);
    as_loaded.clock_file = false;
    as_loaded.clock_offset = 0;
    FILE *f = open_to_read_without_waiting(clock_path().c_str());
    if (!f) return;
    char line[32] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    char *end = nullptr;
    errno = 0;
    const long long offset = read ? std::strtoll(line, &end, 10) : 0;
    if (!read || errno != 0 || end == line || (*end != '\n' && *end != '\0')) return;
    if (offset > max_clock_offset || offset < -max_clock_offset) return;
    set_real_time_clock_offset(offset);
    as_loaded.clock_file = offset != 0;
    as_loaded.clock_offset = offset;
}

// A clock that was never set leaves no file behind.
void save_clock_offset() {
    const std::string path = clock_path();
    const int64_t offset = real_time_clock_offset();
    if (as_loaded.path == pram_path && offset == as_loaded.clock_offset &&
        (offset != 0) == as_loaded.clock_file)
        return;
    if (offset == 0) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            diag_printf(diag_err, "Cannot remove %s: %s.\n", path.c_str(), std::strerror(errno));
            note_failed_write();
        }
        return;
    }
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%" PRId64 "\n", offset);
    if (!replace_file(path.c_str(), line, size_t(n))) {
        diag_printf(diag_err, "Cannot save the clock to %s: %s.\n", path.c_str(),
                    std::strerror(errno));
        note_failed_write();
    }
}

// A parameter RAM "file" that is a device (-p /dev/null) has no folder of
// its own to keep a clock file in.
bool is_regular_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Selectors 4 and 5: the run starts at the low byte of D0 and wraps from
// 0xFF to 0x00; its length is D0's high word.
uint32_t xpram_start() {
    return dreg(0) & 0xFF;
}
uint32_t xpram_count() {
    return dreg(0) >> 16;
}

// Parameter RAM that is there but cannot be read is not replaced at quit:
// the settings in it are worth more than this run's changes.
void keep_unreadable_file(int error) {
    pram_loaded = false;
    diag_printf(diag_err, "Cannot read parameter RAM from %s: %s; it will not be saved.\n",
                pram_path, std::strerror(error));
}

// The open file whose lock keeps other instances from saving into it while
// this run has it; -1 when the run holds none.
int held_fd = -1;

void let_go_of_file() {
    if (held_fd >= 0) close(held_fd);
    held_fd = -1;
}

// This run reads the file but never replaces it.
void keep_in_memory(const char *why) {
    pram_loaded = false;
    diag_printf(diag_err, "%s %s; parameter RAM is kept in memory only.\n", pram_path, why);
}

// Nobody may write the file: a mode without any write permission says so
// even to root, for whom the system would allow the write.
bool may_be_written(const struct stat &st) {
    return (st.st_mode & 0222) != 0 && access(pram_path, W_OK) == 0;
}

// Opens and locks the regular file at pram_path. The
// lock is taken on what the name names after the lock: a save of another
// instance may rename a new file over it in between.
lock_state open_and_lock() {
    for (int attempt = 0; attempt < 8; attempt++) {
        let_go_of_file();
        held_fd = open(pram_path, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (held_fd < 0) return lock_state::unsupported;
        const lock_state lock = lock_file(held_fd, true);
        struct stat held, named;
        if (fstat(held_fd, &held) != 0 || stat(pram_path, &named) != 0 ||
            (held.st_ino == named.st_ino && held.st_dev == named.st_dev))
            return lock;
    }
    return lock_state::unsupported;
}

// Reads the first 256 bytes the stream holds into pram_data.
void read_from(FILE *f) {
    // A FIFO with nothing in it yet is read as empty.
    errno = 0;
    const size_t got = std::fread(pram_data, 1, sizeof pram_data, f);
    const int error = errno;
    if (std::ferror(f) && error != EAGAIN && error != EWOULDBLOCK) keep_unreadable_file(error);
    as_loaded.whole = got == sizeof pram_data && std::fgetc(f) == EOF && !std::ferror(f);
    std::memcpy(as_loaded.bytes, pram_data, sizeof pram_data);
}

// Reads the file at pram_path, which may be a FIFO nobody writes yet.
void read_named_file() {
    FILE *f = open_to_read_without_waiting(pram_path);
    if (!f) {
        keep_unreadable_file(errno);
        return;
    }
    read_from(f);
    std::fclose(f);
}

// A regular file: exactly 256 bytes, or empty; locked while this run has it.
void load_regular_file(const struct stat &st) {
    if (st.st_size != 0 && st.st_size != off_t(sizeof pram_data)) {
        char why[96];
        std::snprintf(why, sizeof why,
                      "is not parameter RAM (%lld bytes, not 256) and is left as it is",
                      static_cast<long long>(st.st_size));
        keep_in_memory(why);
        return;
    }
    const bool writable = may_be_written(st);
    if (writable) {
        if (open_and_lock() == lock_state::busy) {
            let_go_of_file();
            keep_in_memory("is in use by another Kestrova");
        }
    } else {
        keep_in_memory("is read-only");
    }
    read_named_file();
}

} // namespace

void load_pram() {
    let_go_of_file();
    std::memset(pram_data, 0, sizeof pram_data);
    pram_loaded = true;
    as_loaded.path = pram_path;
    as_loaded.whole = false;
    as_loaded.absent = false;
    // What a run killed in the middle of its save left beside the files.
    remove_stale_replacements(pram_path);
    remove_stale_replacements(clock_path().c_str());
    load_clock_offset();
    struct stat st;
    const bool there = stat(pram_path, &st) == 0;
    if (there && S_ISREG(st.st_mode)) {
        load_regular_file(st);
        return;
    }
    // A first run: all zero, and nothing to say.
    if (!there && errno == ENOENT) {
        as_loaded.absent = true;
        return;
    }
    read_named_file();
}

void save_pram() {
    struct release_at_end {
        ~release_at_end() { let_go_of_file(); }
    } release;
    if (!pram_loaded) return;
    // A file made since the start by another instance: one that has it
    // now, or one that ran beside this one and saved it at its quit. It is
    // not this run's to replace.
    struct stat st;
    const bool made_since = held_fd < 0 && stat(pram_path, &st) == 0 && S_ISREG(st.st_mode);
    if (made_since && open_and_lock() == lock_state::busy) {
        diag_printf(diag_err, "%s is in use by another Kestrova; parameter RAM is not saved.\n",
                    pram_path);
        return;
    }
    if (made_since && as_loaded.absent && as_loaded.path == pram_path) {
        diag_printf(diag_err,
                    "%s was made by another Kestrova while this one ran; parameter RAM is not "
                    "saved.\n",
                    pram_path);
        return;
    }
    const bool unchanged = as_loaded.whole && as_loaded.path == pram_path &&
                           std::memcmp(as_loaded.bytes, pram_data, sizeof pram_data) == 0;
    if (!unchanged && !replace_file(pram_path, pram_data, sizeof pram_data)) {
        diag_printf(diag_err, "Cannot save parameter RAM to %s: %s.\n", pram_path,
                    std::strerror(errno));
        note_failed_write();
    }
    if (is_regular_file(pram_path)) save_clock_offset();
}

void read_param() {
    const uint32_t dest = areg(1);
    for (uint32_t i = 0; i < 16; i++)
        write_byte(dest + i, pram_data[0x10 + i]);
    for (uint32_t i = 0; i < 4; i++)
        write_byte(dest + 16 + i, pram_data[0x08 + i]);
}

void write_param() {
    for (uint32_t i = 0; i < 16; i++)
        pram_data[0x10 + i] = uint8_t(read_byte(sys_param_address + i));
    for (uint32_t i = 0; i < 4; i++)
        pram_data[0x08 + i] = uint8_t(read_byte(sys_param_address + 16 + i));
}

void read_xpram() {
    const uint32_t start = xpram_start(), n = xpram_count(), dest = areg(0);
    for (uint32_t i = 0; i < n; i++)
        write_byte(dest + i, pram_data[(start + i) & 0xFF]);
}

void write_xpram() {
    const uint32_t start = xpram_start(), n = xpram_count(), source = areg(0);
    for (uint32_t i = 0; i < n; i++)
        pram_data[(start + i) & 0xFF] = uint8_t(read_byte(source + i));
}

// The Macintosh counts seconds from 1904 in 32 bits; the host from 1970.
void read_clock() {
    write_long(time_address, uint32_t(real_time_clock()) + mac_epoch_offset);
}

void write_clock() {
    set_real_time_clock(int64_t(read_long(time_address) - mac_epoch_offset));
}
