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
