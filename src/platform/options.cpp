// The option storage and its defaults.
#include "platform/options.h"

#include <cstdio>

// Keeps the settings as plain globals; the static object below calls reset_options before main
// runs, so the defaults are in place when the command line is read.
char image_paths[4][option_buffer_size];
char rom_path[option_buffer_size];
char pram_path[option_buffer_size];
char shared_path[option_buffer_size];
int32_t frame_skip;
bool start_in_debugger;
bool boot_edisk;
bool path_options_given[7];

namespace {

struct defaults_at_start {
    defaults_at_start() { reset_options(); }
} defaults;

} // namespace

void reset_options() {
    // Gives fd0.image to fd3.image, relative names without a folder.
    for (int i = 0; i < 4; i++)
        std::snprintf(image_paths[i], option_buffer_size, "fd%d.image", i);
    std::snprintf(rom_path, option_buffer_size, "ClassicROM");
    std::snprintf(pram_path, option_buffer_size, "PRAM");
    shared_path[0] = '\0';
    frame_skip = 4;
    start_in_debugger = false;
    boot_edisk = false;
    for (bool &given : path_options_given)
        given = false;
}
