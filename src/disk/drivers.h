// The two disk drivers: ".Sony" for the host floppy, ".File" for image
// files. Their 68000 stubs in the ROM reach these services through host
// calls 10..17; each returns a Macintosh result code for D0.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// The one message the drivers show the user (the floppy eject). The shell
// points it at the front end's modal alert; until then it is a line on
// standard error. Called on the CPU thread; may block until dismissed.
extern void (*disk_alert)(const char *text);

// ---- driver_common.cpp ----

// The drivers as a restart of the Macintosh finds them: their records in
// its memory are gone (file_vars, sony_vars, each drive's status record and
// number); the images and the floppy stay open, and the drivers' next Open
// announces them again. close_image_files and close_floppy close them.
void reset_disk_state();

// ---- sony_driver.cpp ----

struct sony_drive {
    int fd;                // the raw floppy device, or -1
    uint32_t status;       // status record inside sony_vars
    uint32_t drive_number; // 1 or 2, set by Open; 0 before
    bool writable;         // opened for writing and not in use by another emulator
    uint64_t file_size;    // a plain file stands for a disk of its size; 0: a device
    bool written;          // written since it was opened: synced at the end
};

extern sony_drive sony_drives[2];
extern uint32_t sony_vars;

// The floppy device: KESTROVA_FLOPPY names another device or a plain file.
constexpr const char *default_floppy_path = "/dev/fd0";

void open_floppy();
// Syncs a written disk (a failure is said and noted as a failed write) and
// closes the device.
void close_floppy();
int32_t sony_open();
int32_t sony_prime();
int32_t sony_control();
int32_t sony_status();

// ---- file_driver.cpp ----

struct file_drive {
    FILE *file;              // the open image, or null for an empty slot
    uint32_t status;         // status record inside file_vars
    uint32_t drive_number;   // slot + 3, set by Open; 0 before
    uint32_t size_in_blocks; // 512-byte blocks of the disk
    uint32_t data_offset;    // file offset of block 0
    bool write_protected;    // compressed, read-only, or being written elsewhere
    bool diskcopy;           // a DiskCopy 4.2 image: its checksum follows writes
    bool written;            // written since it was opened
    bool shared;             // the shared folder's volume
    dev_t device;            // which file, to refuse inserting it twice
    ino_t inode;
};

// Slots 0..3 hold the image files (drives 3..6); slot 4 the shared
// folder's volume (drive 7), which, unlike them, can be ejected.
constexpr int shared_slot = 4;
extern file_drive file_drives[5];
extern uint32_t file_vars;

void open_image_files();
// Flushes, brings DiskCopy checksums up to date, syncs and closes; a failure
// is said in a line and noted as a failed write (note_failed_write). On the
// 68000 thread also from inside mount_inserted_images (the internal-error
// stop), whose lock it then does not take again.
void close_image_files();
int32_t file_open();
int32_t file_prime();
int32_t file_control();
int32_t file_status();

// The DiskCopy 4.2 checksum of size bytes (even): for each big-endian word,
// add it, then rotate the sum right by one bit. Data in pieces of even size
// continue from the sum of the pieces before.
uint32_t diskcopy_checksum(const uint8_t *data, size_t size, uint32_t sum = 0);

// ---- insertion, from the tick work on the CPU thread ----

// The floppy insertion check for drive 1 or 2, run when "Mount Floppy
// Disk" set disk_inserted (sony_driver.cpp).
void check_floppy_insert(int drive);
// Tells the Macintosh about images that insert_disk_image opened since the
// last tick: status record, AddDrive, the disk-inserted event (file_driver.cpp).
void mount_inserted_images();
// From any thread: opens path into the first empty image slot; the next
// tick work mounts it. Returns null, or a one-line reason why not. A
// compressed image is unpacked here, on the caller's thread, until
// quit_begun is set.
const char *insert_disk_image(const char *path);

// ---- the shared folder, drive 7 (file_driver.cpp) ----

// From any thread but the 68000's: builds the volume of the host folder at
// path (on the caller's thread) and hands it to the next tick work, which
// mounts it. Null, or a one-line reason why not. At start-up, before the
// driver's Open, the volume is in place at once.
const char *share_host_folder(const char *path);
