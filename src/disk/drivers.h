// The two disk drivers: ".Sony" for the host floppy, ".File" for image files.
#pragma once

// ---- sony_driver.cpp ----
void open_floppy();
void close_floppy();

// ---- file_driver.cpp ----
void open_image_files();
void close_image_files();
