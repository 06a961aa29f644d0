// The ".File" driver: up to four disk image files as Macintosh drives 3..6.
// Images are plain (a header of size mod 512 bytes, then the blocks) or
// DiskCopy 4.2 (recognised by its header), possibly compressed. A disk is
// offered write-protected when its changes could not be kept (compressed) or
// must not be made (a read-only file, or one another emulator is writing).
// Writes never grow the file: its size is the disk's geometry.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "cpu/newcpu.h"
#include "disk/driver_common.h"
#include "disk/drivers.h"
#include "disk/image_open.h"
#include "disk/shared_folder.h"
#include "memory/guest_abi.h"
#include "memory/memory.h"
#include "platform/diagnostics.h"
#include "platform/options.h"
#include "platform/platform.h"

file_drive file_drives[5];
uint32_t file_vars;

namespace {

constexpr int slot_count = 4;
constexpr uint32_t status_record_size = 28;
constexpr uint32_t file_vars_size = (slot_count + 1) * status_record_size;
constexpr int16_t file_refnum = GUEST_FILE_REFNUM;
constexpr uint32_t first_drive_number = GUEST_FILE_FIRST_DRIVE;

// DiskCopy 4.2: a Pascal name of up to 63 characters, data and tag sizes at
// 64 and 68, their checksums at 72 and 76, the word 0x0100 at 82, the data
// from 84 and the tags behind it.
constexpr uint32_t dc_header_size = 84;
constexpr uint32_t dc_data_size = 64;
constexpr uint32_t dc_tag_size = 68;
constexpr uint32_t dc_data_checksum = 72;
constexpr uint32_t dc_private = 82;
// The Device Manager keeps a driver's position in a long (dCtlPosition):
// a byte past 4 GiB has no position the Macintosh can ask for, and a
// position counted on past it wraps to the start of the disk. So a disk
// has at most the blocks whose every byte a long reaches, the last one
// ending at 0xFFFFFE00 (the end of a block at 0xFFFFFE00 would itself wrap).
constexpr uint32_t max_file_blocks = 8388607;
// Old Macintosh images with 12 tag bytes per block behind 1600 blocks.
constexpr uint64_t tagged_800k_size = 838484;

// Images opened by insert_disk_image, waiting for the CPU thread. A slot is
// claimed before its file is opened, so two insertions never race for one.
std::mutex insert_lock;
file_drive inserted[slot_count];
bool inserted_ready[slot_count];
std::atomic<bool> slot_claimed[slot_count];
// Set while this thread (the 68000's) holds insert_lock to mount disks: the
// mounting runs 68000 code, and the internal-error stop inside it closes
// the disks on this same thread.
thread_local bool mounting;
// Which file each claimed slot holds (under insert_lock).
dev_t claimed_device[slot_count];
ino_t claimed_inode[slot_count];

// The shared folder's state while its volume is in drive 7, and one that
// share_host_folder built for the next tick work (under insert_lock).
shared_folder shared_state;
shared_folder pending_share;
file_drive pending_drive;
bool share_ready;
bool shared_announced;

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Blocks of a DiskCopy 4.2 image, or 0 when the header is not one.
uint32_t diskcopy_blocks(int fd, uint64_t size) {
    uint8_t h[dc_header_size];
    if (size < dc_header_size || pread(fd, h, sizeof h, 0) != ssize_t(sizeof h)) return 0;
    if (h[0] > 63 || h[dc_private] != 0x01 || h[dc_private + 1] != 0x00) return 0;
    const uint64_t data = be32(h + dc_data_size), tags = be32(h + dc_tag_size);
    const uint64_t room = size - dc_header_size;
    if (data == 0 || data % 512 != 0 || data > room || tags > room - data) return 0;
    return uint32_t(data / 512);
}

void set_geometry(file_drive &d, int fd, uint64_t size) {
    if (const uint32_t blocks = diskcopy_blocks(fd, size)) {
        d.size_in_blocks = blocks;
        d.data_offset = dc_header_size;
        d.diskcopy = true;
    } else if (size == tagged_800k_size) {
        d.size_in_blocks = 1600;
        d.data_offset = dc_header_size;
    } else {
        d.size_in_blocks = uint32_t(std::min<uint64_t>(size / 512, max_file_blocks + 1));
        d.data_offset = uint32_t(size % 512);
    }
}

// The DiskCopy 4.2 data checksum of size bytes at offset, read a piece at a
// time (an even size, so the words line up); false when they cannot be read.
bool sum_of_data(int fd, uint64_t offset, uint64_t size, uint32_t &sum) {
    std::vector<uint8_t> piece(64 * 1024);
    sum = 0;
    for (uint64_t done = 0; done < size;) {
        const size_t n = size_t(std::min<uint64_t>(piece.size(), size - done));
        if (pread(fd, piece.data(), n, off_t(offset + done)) != ssize_t(n)) return false;
        sum = diskcopy_checksum(piece.data(), n, sum);
        done += n;
    }
    return true;
}

bool write_be32(int fd, uint32_t value, off_t at) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                              uint8_t(value)};
    return pwrite(fd, bytes, 4, at) == 4;
}

// A run that was killed after writing a DiskCopy image left its checksum
// behind its data; the image is mended as soon as it is ours to write.
void mend_diskcopy_checksum(file_drive &d, const char *path) {
    const int fd = fileno(d.file);
    uint8_t stored[4];
    uint32_t sum = 0;
    if (pread(fd, stored, 4, dc_data_checksum) != 4 ||
        !sum_of_data(fd, d.data_offset, uint64_t(d.size_in_blocks) * 512, sum) ||
        be32(stored) == sum)
        return;
    if (!write_be32(fd, sum, dc_data_checksum)) {
        diag_printf(diag_err, "Cannot correct the DiskCopy checksum of %s: %s.\n", path,
                    std::strerror(errno));
        return;
    }
    d.written = true; // synced at the close
    diag_printf(diag_err,
                "%s had a wrong DiskCopy checksum (a run that did not end in order?); it is "
                "corrected.\n",
                path);
}

// A file without any write permission is the user's way to keep it as it
// is, also from root, whom the system would let write it.
bool marked_read_only(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// Opens path for a slot. Null reason and an empty drive when the file is
// simply not there; a reason when it exists but cannot serve as a disk.
const char *open_image(const char *path, file_drive &d) {
    static thread_local char why[option_buffer_size + 96];
    d = {};
    const bool compressed = unpack_image(path, nullptr) == 1;
    bool read_only = false;
    errno = 0;
    const bool marked = !compressed && marked_read_only(path);
    FILE *f = marked ? nullptr : image_fopen(path, "rb+e");
    if (!f && !compressed && (marked || errno == EACCES || errno == EROFS || errno == EPERM)) {
        f = image_fopen(path, "rbe");
        read_only = f != nullptr;
    }
    if (!f) {
        const char *reason = image_open_failure();
        if (!*reason) return nullptr; // no such file
        std::snprintf(why, sizeof why, "%.*s", int(sizeof why - 1), reason);
        return why;
    }
    const int fd = fileno(f);
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    uint64_t size = known && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
    // A whole device (a memory card, a USB stick) is a disk of its size.
    if (known && S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
    if (size < 512) {
        image_fclose(f);
        std::snprintf(why, sizeof why, "%s is not a disk image.", path);
        return why;
    }
    d.file = f;
    d.device = st.st_dev;
    d.inode = st.st_ino;
    set_geometry(d, fd, size);
    if (d.size_in_blocks > max_file_blocks) {
        d.size_in_blocks = max_file_blocks;
        diag_printf(diag_err,
                    "%s is larger than the Macintosh can reach: it gets the first %u blocks "
                    "(4 GB less 512 bytes), the rest is left as it is.\n",
                    path, unsigned(max_file_blocks));
    }
    d.write_protected = compressed || read_only;
    if (read_only)
        diag_printf(diag_err, "%s is read-only: the Macintosh gets it write-protected.\n", path);
    // The unpacked copy of a compressed image is ours alone.
    if (!compressed && lock_file(fd, !read_only) == lock_state::busy && !read_only) {
        d.write_protected = true;
        diag_printf(diag_err,
                    "%s is in use by another Kestrova: the Macintosh gets it write-protected.\n",
                    path);
        lock_file(fd, false);
    }
    if (d.diskcopy && !d.write_protected) mend_diskcopy_checksum(d, path);
    return nullptr;
}

file_drive *find_file_drive(uint32_t drive_number) {
    const uint32_t number = drive_number & 0xFFFF;
    for (file_drive &d : file_drives)
        if (d.file && d.drive_number == number) return &d;
    return nullptr;
}

// The drive queue element and what the Macintosh reads about the disk.
void write_status_record(const file_drive &d) {
    const uint32_t s = d.status;
    write_byte(s + 2, d.write_protected ? 0x80 : 0);
    write_byte(s + 3, d.shared ? 1 : 8); // present; an image cannot be ejected
    write_byte(s + 4, 1);                // installed
    write_word(s + 10, 1);
    write_word(s + 22, d.drive_number);
    write_word(s + 18, d.size_in_blocks & 0xFFFF);
    write_word(s + 20, d.size_in_blocks >> 16);
}

void announce_drive(int slot) {
    file_drive &d = file_drives[slot];
    d.drive_number = first_drive_number + uint32_t(slot);
    write_status_record(d);
    // The shared drive stays in the drive queue when its disk is ejected;
    // a folder shared again only fills its record anew.
    if (slot == shared_slot && shared_announced) return;
    if (slot == shared_slot) shared_announced = true;
    add_drive(d.drive_number, file_refnum, d.status + 6);
}

// Brings a DiskCopy 4.2 image's data checksum up to date after writes.
bool update_diskcopy_checksum(const file_drive &d) {
    const int fd = fileno(d.file);
    uint32_t sum = 0;
    if (sum_of_data(fd, d.data_offset, uint64_t(d.size_in_blocks) * 512, sum) &&
        write_be32(fd, sum, dc_data_checksum))
        return true;
    diag_print(diag_err, "Cannot update the DiskCopy checksum of a disk image.\n");
    return false;
}

// Everything written reaches the disk before the file is let go; when it
// may not have, the run's exit status says so.
void close_drive(file_drive &d) {
    if (!d.file) return;
    bool kept = !d.written || !d.diskcopy || update_diskcopy_checksum(d);
    std::fflush(d.file);
    if (d.written && fsync(fileno(d.file)) != 0) {
        diag_printf(diag_err, "Cannot sync a disk image: %s.\n", std::strerror(errno));
        kept = false;
    }
    // A network file system may report a lost write only at the close.
    if (image_fclose(d.file) != 0 && d.written && kept) {
        diag_printf(diag_err, "Cannot close a disk image: %s.\n", std::strerror(errno));
        kept = false;
    }
    if (!kept) note_failed_write();
    d = {};
}

// The volume built from a folder, as a drive: the stream is a second
// descriptor of the volume's private file.
const char *open_shared(const char *path, shared_folder &folder, file_drive &d) {
    static thread_local std::string why;
    d = {};
    if (!share_folder(path, folder, why)) return why.c_str();
    const int fd = dup(folder.fd);
    FILE *f = fd >= 0 ? fdopen(fd, "rb+") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        close_shared_folder(folder);
        why = std::string("Cannot share ") + path + ": " + std::strerror(errno) + ".";
        return why.c_str();
    }
    d.file = f;
    d.shared = true;
    d.size_in_blocks = uint32_t(folder.size / 512);
    d.data_offset = 0;
    return nullptr;
}

// Mirrors the Macintosh's changes into the folder and lets the volume go
// (under insert_lock, which share_host_folder reads the slot under). What
// went wrong goes to trouble, for an alert once the lock is let go.
void close_shared_drive(file_drive &d, std::string *trouble = nullptr) {
    if (!d.file) return;
    std::fflush(d.file);
    // A disk the Macintosh never wrote holds nothing new.
    shared_sync_report report;
    const bool kept = !d.written || sync_shared_folder(shared_state, report);
    if (d.written) diag_printf(kept ? diag_out : diag_err, "%s\n", report.message.c_str());
    if (!kept) {
        note_failed_write();
        if (trouble) *trouble = report.message;
    }
    std::fclose(d.file);
    close_shared_folder(shared_state);
    const uint32_t status = d.status, number = d.drive_number;
    d = {};
    d.status = status;
    d.drive_number = number;
}

} // namespace

uint32_t diskcopy_checksum(const uint8_t *data, size_t size, uint32_t sum) {
    for (size_t i = 0; i + 1 < size; i += 2) {
        sum += uint32_t(data[i]) << 8 | data[i + 1];
        sum = sum >> 1 | sum << 31;
    }
    return sum;
}

void open_image_files() {
    if (shared_path[0]) {
        if (const char *why = open_shared(shared_path, shared_state, file_drives[shared_slot]))
            diag_printf(diag_err, "%s\n", why);
    }
    for (int i = 0; i < slot_count; i++) {
        if (const char *why = open_image(image_paths[i], file_drives[i]))
            diag_printf(diag_err, "%s\n", why);
        std::lock_guard<std::mutex> hold(insert_lock);
        slot_claimed[i] = file_drives[i].file != nullptr;
        claimed_device[i] = file_drives[i].device;
        claimed_inode[i] = file_drives[i].inode;
    }
}

void close_image_files() {
    std::unique_lock<std::mutex> hold(insert_lock, std::defer_lock);
    if (!mounting) hold.lock();
    for (int i = 0; i < slot_count; i++) {
        close_drive(file_drives[i]);
        if (inserted_ready[i]) close_drive(inserted[i]);
        inserted_ready[i] = false;
        slot_claimed[i] = false;
    }
    close_shared_drive(file_drives[shared_slot]);
    file_drives[shared_slot] = {};
    if (share_ready) {
        // Built but never seen by the Macintosh: nothing to bring back.
        std::fclose(pending_drive.file);
        close_shared_folder(pending_share);
        pending_drive = {};
        share_ready = false;
    }
}

int32_t file_open() {
    const uint32_t dce = areg(1);
    const uint32_t vars = new_system_ptr(file_vars_size);
    if (vars == 0) return MEM_FULL;
    file_vars = vars;
    write_long(dce + DCE_STORAGE, vars);
    write_long(dce + DCE_POSITION, 0);
    for (int i = 0; i <= shared_slot; i++)
        file_drives[i].status = vars + status_record_size * uint32_t(i);
    shared_announced = false;
    for (int i = 0; i <= shared_slot; i++)
        if (file_drives[i].file) announce_drive(i);
    return 0;
}

int32_t file_prime() {
    file_drive *d = find_file_drive(read_word(areg(0) + PB_DRIVE));
    if (!d) return NO_SUCH_DRIVE;
    const prime_request r = begin_prime();
    if (!r.reading && d->write_protected) return WRITE_PROTECTED;

    // Only the bytes inside the disk move: past its end a file may hold
    // DiskCopy tags, and growing it would change the disk's geometry.
    const uint64_t disk_size = uint64_t(d->size_in_blocks) * 512;
    const uint32_t inside =
        r.position >= disk_size ? 0 : uint32_t(std::min<uint64_t>(r.count, disk_size - r.position));
    const uint32_t moved = transfer(fileno(d->file), r.reading, r.buffer, inside,
                                    uint64_t(d->data_offset) + r.position);
    if (!r.reading && moved > 0) d->written = true;
    return end_prime(r, moved);
}

int32_t file_control() {
    const uint32_t pb = areg(0), dce = areg(1);
    const uint16_t code = uint16_t(read_word(pb + PB_CODE));
    if (code == 1) return 0; // KillIO: nothing is ever queued
    if (code == 65) {
        // The first periodic call after Open mounts every disk, then the
        // periodic calls are switched off.
        for (const file_drive &d : file_drives)
            if (d.file && d.drive_number) post_disk_inserted(d.drive_number);
        write_word(dce + DCE_FLAGS, read_word(dce + DCE_FLAGS) & 0x4FFF);
        return 0;
    }
    file_drive *d = find_file_drive(read_word(pb + PB_DRIVE));
    if (!d) return NO_SUCH_DRIVE;
    switch (code) {
    case 5: return 0;                                        // verify
    case 6: return d->write_protected ? WRITE_PROTECTED : 0; // format
    case 7:
        if (d->shared) {
            // The Macintosh has flushed the volume before it ejects it.
            write_byte(d->status + 3, 0);
            std::string trouble;
            {
                std::lock_guard<std::mutex> hold(insert_lock);
                close_shared_drive(*d, &trouble);
            }
            if (!trouble.empty() && disk_alert && !quit_begun) disk_alert(trouble.c_str());
            return 0;
        }
        // An image cannot be ejected: mount it again at once.
        post_disk_inserted(d->drive_number);
        return CONTROL_ERR;
    case 23: // drive information: an image is fixed, the shared disk removable
        write_word(pb + PB_PARAM, d->shared ? 0x0001 : 0x0401);
        return 0;
    default: return CONTROL_ERR;
    }
}

int32_t file_status() {
    const uint32_t pb = areg(0);
    file_drive *d = find_file_drive(read_word(pb + PB_DRIVE));
    if (!d) return NO_SUCH_DRIVE;
    switch (read_word(pb + PB_CODE)) {
    case 6: return status_format_list(pb, d->size_in_blocks, 0x40000000);
    case 8: status_drive_record(pb, d->status); return 0;
    default: return STATUS_ERR;
    }
}

void mount_inserted_images() {
    std::unique_lock<std::mutex> hold(insert_lock, std::try_to_lock);
    if (!hold.owns_lock()) return; // an insertion is being handed over: next tick
    // The shutdown may unwind the 68000 code below (an abandoned AddDrive).
    struct mounting_flag {
        mounting_flag() { mounting = true; }
        ~mounting_flag() { mounting = false; }
    } flag;
    for (int i = 0; i < slot_count; i++) {
        if (!inserted_ready[i]) continue;
        inserted_ready[i] = false;
        file_drives[i] = inserted[i];
        inserted[i] = {};
        // Before the driver's Open the drive is announced by Open itself.
        if (file_vars == 0) continue;
        file_drives[i].status = file_vars + status_record_size * uint32_t(i);
        announce_drive(i);
        post_disk_inserted(file_drives[i].drive_number);
    }
    if (share_ready && !file_drives[shared_slot].file) {
        share_ready = false;
        file_drive &d = file_drives[shared_slot];
        d = pending_drive;
        pending_drive = {};
        std::swap(shared_state, pending_share);
        if (file_vars == 0) return;
        d.status = file_vars + status_record_size * uint32_t(shared_slot);
        announce_drive(shared_slot);
        post_disk_inserted(d.drive_number);
    }
}

namespace {

// True when path names the file that a claimed slot other than slot holds.
bool already_in_a_drive(const char *path, int slot) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    std::lock_guard<std::mutex> hold(insert_lock);
    for (int i = 0; i < slot_count; i++)
        if (i != slot && slot_claimed[i] && claimed_device[i] == st.st_dev &&
            claimed_inode[i] == st.st_ino)
            return true;
    return false;
}

} // namespace

const char *insert_disk_image(const char *path) {
    static thread_local char why[option_buffer_size + 96];
    int slot = 0;
    while (slot < slot_count && slot_claimed[slot].exchange(true))
        slot++;
    if (slot == slot_count) return "All four disk image drives are in use.";
    file_drive d{};
    const char *failure = nullptr;
    if (already_in_a_drive(path, slot)) {
        std::snprintf(why, sizeof why, "%s is already in a drive.", path);
        failure = why;
    } else if (!(failure = open_image(path, d)) && !d.file) {
        std::snprintf(why, sizeof why, "Cannot open %s: %s.", path, std::strerror(ENOENT));
        failure = why;
    }
    if (failure) {
        slot_claimed[slot] = false;
        return failure;
    }
    std::lock_guard<std::mutex> hold(insert_lock);
    claimed_device[slot] = d.device;
    claimed_inode[slot] = d.inode;
    inserted[slot] = d;
    inserted_ready[slot] = true;
    return nullptr;
}

const char *share_host_folder(const char *path) {
    {
        std::lock_guard<std::mutex> hold(insert_lock);
        if (file_drives[shared_slot].file || share_ready)
            return "A folder is already shared: eject its disk first.";
    }
    shared_folder folder;
    file_drive d;
    if (const char *why = open_shared(path, folder, d)) return why;
    std::lock_guard<std::mutex> hold(insert_lock);
    if (file_drives[shared_slot].file || share_ready) {
        std::fclose(d.file);
        close_shared_folder(folder);
        return "A folder is already shared: eject its disk first.";
    }
    pending_drive = d;
    std::swap(pending_share, folder);
    share_ready = true;
    return nullptr;
}
