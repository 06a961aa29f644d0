// Helpers of both disk drivers: the traps they call into the Macintosh, the
// bounded transfer between a host descriptor and guest memory, and the
// whole-file lock. Relies on the memory accessors and the calls into 68000
// code; host I/O is positional (pread/pwrite), so no seek state is shared.
#include "disk/driver_common.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "cpu/newcpu.h"
#include "disk/drivers.h"
#include "memory/memory.h"
#include "platform/diagnostics.h"

namespace {
void alert_on_stderr(const char *text) {
    diag_printf(diag_err, "%s\n", text);
}
} // namespace

void (*disk_alert)(const char *text) = alert_on_stderr;

void reset_disk_state() {
    file_vars = 0;
    sony_vars = 0;
    for (file_drive &d : file_drives) {
        d.status = 0;
        d.drive_number = 0;
    }
    for (sony_drive &d : sony_drives) {
        d.status = 0;
        d.drive_number = 0;
    }
}

uint32_t new_system_ptr(uint32_t size) {
    dreg(0) = size;
    call_68k_trap(TRAP_NEW_PTR_SYS_CLEAR);
    return areg(0); // nil when the heap is full
}

void add_drive(uint32_t drive_number, int16_t refnum, uint32_t element) {
    dreg(0) = drive_number << 16 | uint16_t(refnum);
    areg(0) = element;
    call_68k_trap(TRAP_ADD_DRIVE);
}

int32_t status_format_list(uint32_t pb, uint32_t blocks, uint32_t attributes) {
    if (read_word(pb + PB_PARAM) == 0) return PARAM_ERR;
    const uint32_t list = read_long(pb + PB_PARAM_LONG);
    write_word(pb + PB_PARAM, 1);
    write_long(list, blocks);
    write_long(list + 4, attributes);
    return 0;
}

void status_drive_record(uint32_t pb, uint32_t status_record) {
    areg(0) = status_record;
    areg(1) = pb + PB_PARAM;
    dreg(0) = 22;
    call_68k_trap(TRAP_BLOCK_MOVE);
}

void post_disk_inserted(uint32_t drive_number) {
    areg(0) = DISK_INSERT_EVENT;
    dreg(0) = drive_number;
    call_68k_trap(TRAP_POST_EVENT);
}

namespace {

struct memory_area {
    uint8_t *const *base;
    uint32_t size;
    bool guest_may_receive; // a disk read may land here
};

// ROM is only ever read by the 68000; a disk read into it would change the
// ROM under the running system, which a write by the CPU cannot do either.
const memory_area memory_areas[] = {
    {&mac_ram, ram_size, true},
    {&scratch_mem, scratch_size, true},
    {&mac_rom, rom_size, false},
};

// Keeps reading or writing until count bytes moved, the file ended or the
// host refused; returns what moved.
uint32_t move_bytes(int fd, bool reading, uint8_t *host, uint32_t count, uint64_t offset) {
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = reading ? pread(fd, host + done, count - done, off_t(offset + done))
                                  : pwrite(fd, host + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

} // namespace

uint32_t guest_area_left(uint32_t addr, bool writing_guest) {
    // A row without host memory (unmapped, a device) says so here, before
    // its translation would report a stray access.
    if (!check(addr, 0)) return 0;
    const auto p = reinterpret_cast<uintptr_t>(xlate(addr));
    for (const memory_area &area : memory_areas) {
        const auto base = reinterpret_cast<uintptr_t>(*area.base);
        if (!base || p < base || p - base >= area.size) continue;
        if (writing_guest && !area.guest_may_receive) return 0;
        return uint32_t(area.size - (p - base));
    }
    return 0; // a device or unmapped address: no memory of the guest's behind it
}

prime_request begin_prime() {
    prime_request r;
    r.pb = areg(0);
    r.dce = areg(1);
    r.buffer = read_long(r.pb + PB_BUFFER);
    r.count = read_long(r.pb + PB_COUNT);
    r.position = read_long(r.dce + DCE_POSITION);
    r.reading = (read_word(r.pb + PB_TRAP) & 0xFF) == 2; // _Read; else _Write
    write_long(r.pb + PB_ACTUAL, 0);
    return r;
}

int32_t end_prime(const prime_request &r, uint32_t moved) {
    write_long(r.pb + PB_ACTUAL, moved);
    write_long(r.dce + DCE_POSITION, r.position + moved);
    if (moved == r.count) return 0;
    return r.reading ? READ_ERR : WRITE_ERR;
}

uint32_t transfer(int fd, bool reading, uint32_t buffer, uint32_t count, uint64_t offset) {
    // The largest off_t: an offset past it cannot be reached.
    constexpr uint64_t offset_limit = uint64_t(INT64_MAX);
    if (count == 0 || offset > offset_limit - count) return 0;
    const uint32_t usable = std::min(count, guest_area_left(buffer, reading));
    if (usable == 0) return 0;
    return move_bytes(fd, reading, xlate(buffer), usable, offset);
}

lock_state lock_file(int fd, bool exclusive) {
    struct flock range {};
    range.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
    range.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &range) == 0) return lock_state::held;
    if (errno == EAGAIN || errno == EACCES) return lock_state::busy;
    // A file system without record locks may still take whole-file ones.
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return lock_state::held;
    return errno == EWOULDBLOCK ? lock_state::busy : lock_state::unsupported;
}
