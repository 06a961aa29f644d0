// Process-wide options, written only by scan_command_line before the
// emulator is initialised.
#pragma once

#include <cstdint>

constexpr int option_buffer_size = 256;

extern char image_paths[4][option_buffer_size];
extern char rom_path[option_buffer_size];
extern char pram_path[option_buffer_size];
extern int32_t frame_skip;
extern bool start_in_debugger;
extern bool boot_edisk;

// Parses argv with getopt and "DEf:h0:1:2:3:r:p:"; -h prints the usage text
// and ends the process with status 0.
void scan_command_line(int argc, char **argv);

// Puts every option back to its default (for tests that parse twice).
void reset_options();
