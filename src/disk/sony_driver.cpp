// The ".Sony" driver: the host's raw floppy device as Macintosh drive 1.
// The device is /dev/fd0, or what KESTROVA_FLOPPY names (another device, a
// USB floppy, or a plain image file). A disk counts as present once its first
// 512 bytes can be read, until the Macintosh ejects it; the second drive
// exists in the Macintosh's tables only and never has a device.
#include <fcntl.h>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/newcpu.h"
#include "disk/driver_common.h"
#include "disk/drivers.h"
#include "memory/guest_abi.h"
#include "memory/memory.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"

sony_drive sony_drives[2] = {{-1, 0, 0, false, 0, false}, {-1, 0, 0, false, 0, false}};
uint32_t sony_vars;

namespace {

constexpr uint32_t sony_vars_size = 842;
constexpr uint32_t status_offsets[2] = {74, 140};
constexpr int16_t sony_refnum = GUEST_SONY_REFNUM;
constexpr uint32_t low_mem_sony_vars = 0x134;
constexpr uint32_t low_mem_unit_table = LM_UNIT_TABLE;

const char *floppy_path(bool &named) {
    const char *path = std::getenv("KESTROVA_FLOPPY");
    named = path && *path;
    return named ? path : default_floppy_path;
}

// Requests name the drive in the low word; a slot without a device has no
// drive number and is never found.
sony_drive *find_sony_drive(uint32_t number) {
    const uint32_t wanted = number & 0xFFFF;
    for (sony_drive &d : sony_drives)
        if (d.drive_number != 0 && d.drive_number == wanted) return &d;
    return nullptr;
}

// Looks at the disk as it is now: a plain file may have been replaced
// while the Macintosh had it ejected.
bool disk_readable(sony_drive &d) {
    struct stat st;
    d.file_size = fstat(d.fd, &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    uint8_t block[512];
    ssize_t n;
    do
        n = pread(d.fd, block, sizeof block, 0);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(sizeof block);
}

// What a write may move: a device ends where its medium ends, a plain file
// must not grow.
uint32_t writable_part(const sony_drive &d, uint32_t position, uint32_t count) {
    if (d.file_size == 0) return count;
    if (position >= d.file_size) return 0;
    return uint32_t(std::min<uint64_t>(count, d.file_size - position));
}

bool disk_in_place(const sony_drive &d) {
    return read_byte(d.status + 3) != 0;
}

void write_status_record(const sony_drive &d, bool disk) {
    const uint32_t s = d.status;
    write_byte(s + 2, 0x80); // reports itself write-protected
    write_byte(s + 3, disk ? d.drive_number : 0);
    write_byte(s + 4, 1); // installed
    for (const uint32_t flag : {5u, 18u, 19u, 22u, 23u, 24u})
        write_byte(s + flag, 0xFF); // double-sided, and the drive flags
}

int32_t eject(sony_drive &d) {
    if (!disk_in_place(d)) return NO_DISK;
    ioctl(d.fd, FDEJECT); // a plain file or a drive without the motor: nothing to do
    write_byte(d.status + 3, 0);
    disk_alert("The floppy disk was 'ejected'.");
    return 0;
}

} // namespace

void open_floppy() {
    bool named = false;
    const char *path = floppy_path(named);
    sony_drive &d = sony_drives[0];
    sony_drives[1].fd = -1;
    // Without O_NONBLOCK the kernel refuses to open a floppy drive that holds
    // no disk; the insertion check finds the disk later.
    // O_NONBLOCK also keeps a FIFO from waiting for a writer; what is not a
    // disk is then let go at once.
    constexpr int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    d.writable = true;
    d.fd = open(path, O_RDWR | flags);
    if (d.fd < 0 && (errno == EACCES || errno == EROFS)) {
        d.writable = false;
        d.fd = open(path, O_RDONLY | flags);
    }
    if (d.fd < 0) {
        if (named)
            diag_printf(diag_err, "Cannot open the floppy %s: %s.\n", path, std::strerror(errno));
        return;
    }
    // Reads of anything but a disk device or an image file would fail, or
    // wait, at the Macintosh's every request.
    struct stat st;
    if (fstat(d.fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        diag_printf(diag_err, "Cannot open the floppy %s: not a block device or a regular file.\n",
                    path);
        close(d.fd);
        d.fd = -1;
        return;
    }
    fcntl(d.fd, F_SETFL, fcntl(d.fd, F_GETFL) & ~O_NONBLOCK);
    if (lock_file(d.fd, d.writable) == lock_state::busy && d.writable) {
        d.writable = false;
        diag_printf(diag_err,
                    "%s is in use by another Kestrova: the Macintosh gets it write-protected.\n",
                    path);
    }
}

void close_floppy() {
    for (sony_drive &d : sony_drives) {
        if (d.fd >= 0) {
            if (d.written && fsync(d.fd) != 0) {
                diag_printf(diag_err, "Cannot sync the floppy: %s.\n", std::strerror(errno));
                note_failed_write();
            }
            close(d.fd);
        }
        d = {-1, 0, 0, false, 0, false};
    }
}

int32_t sony_open() {
    const uint32_t dce = areg(1);
    const uint32_t vars = new_system_ptr(sony_vars_size);
    if (vars == 0) return MEM_FULL;
    sony_vars = vars;
    write_long(low_mem_sony_vars, vars);
    write_long(vars, dce);
    // Unit table entry 1 takes the control entry of entry 4 (this driver).
    const uint32_t units = read_long(low_mem_unit_table);
    write_long(units + 4, read_long(units + 0x10));
    write_byte(dce + 7, 2);
    write_long(dce + DCE_POSITION, 0);
    for (int i = 0; i < 2; i++) {
        sony_drive &d = sony_drives[i];
        d.status = vars + status_offsets[i];
        if (d.fd < 0) continue;
        d.drive_number = uint32_t(GUEST_SONY_FIRST_DRIVE + i);
        write_status_record(d, disk_readable(d));
        add_drive(d.drive_number, sony_refnum, d.status + 6);
    }
    return 0;
}

int32_t sony_prime() {
    sony_drive *d = find_sony_drive(read_word(areg(0) + PB_DRIVE));
    if (!d) return NO_SUCH_DRIVE;
    if (!disk_in_place(*d)) return NO_DISK;
    const prime_request r = begin_prime();
    if (!r.reading && !d->writable) return WRITE_PROTECTED;
    // The position is unsigned: 2 GB and more is far into the disk, not
    // before its start.
    const uint32_t wanted = r.reading ? r.count : writable_part(*d, r.position, r.count);
    const uint32_t moved = transfer(d->fd, r.reading, r.buffer, wanted, uint64_t(r.position));
    if (!r.reading && moved > 0) d->written = true;
    return end_prime(r, moved);
}

int32_t sony_control() {
    const uint32_t pb = areg(0), dce = areg(1);
    const uint16_t code = uint16_t(read_word(pb + PB_CODE));
    if (code == 1 || code == 8 || code == 9) return 0;
    if (code == 65) {
        for (const sony_drive &d : sony_drives)
            if (d.fd >= 0 && d.drive_number && disk_in_place(d)) post_disk_inserted(d.drive_number);
        write_word(dce + DCE_FLAGS, read_word(dce + DCE_FLAGS) & 0x4FFF);
        return 0;
    }
    sony_drive *d = find_sony_drive(read_word(pb + PB_DRIVE));
    if (!d) return NO_SUCH_DRIVE;
    const bool present = disk_in_place(*d);
    switch (code) {
    case 5: return present ? 0 : NO_DISK;               // verify
    case 6: return present ? WRITE_PROTECTED : NO_DISK; // format
    case 7: return eject(*d);
    case 23: write_word(pb + PB_PARAM, d->drive_number == 1 ? 4 : 0x0104); return 0;
    case 0x5343: return present ? WRITE_PROTECTED : NO_DISK;
    default: return CONTROL_ERR;
    }
}

int32_t sony_status() {
    const uint32_t pb = areg(0);
    sony_drive *d = find_sony_drive(read_word(pb + PB_DRIVE));
    if (!d) return NO_SUCH_DRIVE;
    switch (read_word(pb + PB_CODE)) {
    case 6: return status_format_list(pb, 2880, 0xD2120050);
    case 8: status_drive_record(pb, d->status); return 0;
    case 10: write_long(pb + PB_PARAM, read_long(d->status + 22) | 0xFF); return 0;
    case 0x4456: write_word(pb + PB_PARAM, 0x0410); return 0;
    case 0x5343: write_byte(pb + PB_PARAM, 0x22); return 0;
    default: return STATUS_ERR;
    }
}

void check_floppy_insert(int drive) {
    sony_drive *d = find_sony_drive(uint32_t(drive));
    if (!d || d->fd < 0 || disk_in_place(*d) || !disk_readable(*d)) return;
    write_byte(d->status + 3, d->drive_number);
    post_disk_inserted(d->drive_number);
}
