// Process-wide options: written only while the command line is read, before
// the emulator starts, and read-only afterwards. They sit in the lowest layer
// so that every subsystem may read what concerns it.
#pragma once

#include <cstdint>

constexpr int option_buffer_size = 256;

extern char image_paths[4][option_buffer_size];
extern char rom_path[option_buffer_size];
extern char pram_path[option_buffer_size];
extern char shared_path[option_buffer_size]; // -s: a host folder shared as a disk, or ""
extern int32_t frame_skip;
extern bool start_in_debugger;
extern bool boot_edisk;
// Whether the command line gave each path option, in the order -0 .. -3,
// -r, -p, -s (a path that was not given is a default).
extern bool path_options_given[7];

// Puts every option back to its default, none of them given (at start, and
// for tests that parse twice).
void reset_options();
