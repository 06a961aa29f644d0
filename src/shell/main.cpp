// Process entry: the command line, the data folder, and the front end.
#include "shell/main.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "debugger/debugger.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "shell/emulator.h"
#include "shell/options.h"
#include "shell/screen_refresh.h"

// What our desktop entry (kestrova.desktop) sets. A start with a terminal on
// standard input is never a desktop start, whatever the environment says.
constexpr const char *desktop_start_variable = "KESTROVA_DESKTOP_START";

bool started_from_desktop() {
    const char *d = std::getenv(desktop_start_variable);
    return d && std::strcmp(d, "1") == 0 && !isatty(STDIN_FILENO);
}

namespace {

// The default files ("ClassicROM", "PRAM", "fd0.image") live in the user's
// data folder, never beside the program, whose folder a build command
// deletes or an installation owns; relative paths on the command line are
// looked for in the folder the user started in first. The data folder
// becomes the working directory.
void settle_in_data_folder() {
    std::string folder = user_data_folder();
    if (folder.empty()) {
        diag_printf(diag_err,
                    "Cannot make the data folder %s: %s; the files are looked for in %s.\n",
                    data_folder_path(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")).c_str(),
                    std::strerror(errno), start_folder.empty() ? "." : start_folder.c_str());
        folder = start_folder;
    }
    resolve_given_paths(start_folder, folder);
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        // Not tested: the files are then looked for in the current folder.
    }
    look_beside_program_for_rom(executable_folder(), folder);
}

// The window, or the headless host when no window is wanted or none opens;
// the exit status of the run.
int run_front_end() {
    if (!headless_requested()) {
        const int status = run_window();
        if (status != window_unavailable) return status;
        std::fputs("Running without a window.\n", stderr);
    }
    return run_headless();
}

} // namespace

int main(int argc, char **argv) {
    // Without descriptors 0..2 there is nowhere to say anything, and a file
    // opened now would take their place.
    if (!hold_standard_descriptors()) return 1;
    // The debugger's console opens when the debugger is entered, not here:
    // most desktop starts never need it.
    if (started_from_desktop()) {
        unsetenv(desktop_start_variable); // not inherited by what we start
        desktop_start = true;
    }
    remember_screen_dump_path();
    remember_sound_dump_path();
    char here[PATH_MAX];
    if (getcwd(here, sizeof here)) start_folder = here;
    if (argc > 1) scan_command_line(argc, argv);
    settle_in_data_folder();
    build_pixel_table();
    return run_front_end();
}
