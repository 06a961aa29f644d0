// The two disk drivers: ".Sony" for the host floppy, ".File" for image
// files. Their 68000 stubs in the ROM reach these services through host
// calls 10..17; each returns a Macintosh result code for D0.
#pragma once

#include <cstdint>

// ---- sony_driver.cpp ----
void open_floppy();
void close_floppy();
int32_t sony_open();
int32_t sony_prime();
int32_t sony_control();
int32_t sony_status();

// ---- file_driver.cpp ----
void open_image_files();
void close_image_files();
int32_t file_open();
int32_t file_prime();
int32_t file_control();
int32_t file_status();

// ---- insertion, from the tick work on the CPU thread ----

// The floppy insertion check for drive 1 or 2, run when "Mount Floppy
// Disk" set disk_inserted (sony_driver.cpp).
void check_floppy_insert(int drive);
// Tells the Macintosh about images that insert_disk_image opened since the
// last tick: status record, AddDrive, the disk-inserted event (file_driver.cpp).
void mount_inserted_images();
// From any thread: opens path into the first empty image slot; the next
// tick work mounts it. Returns null, or a one-line reason why not.
const char *insert_disk_image(const char *path);
