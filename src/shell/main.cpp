// Process entry: the application object, its hooks and the front end.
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

bool launched_from_tracker() {
    const char *d = std::getenv(desktop_start_variable);
    return d && std::strcmp(d, "1") == 0 && !isatty(STDIN_FILENO);
}

void Kestrova::ArgvReceived(int argc, char **argv) {
    scan_command_line(argc, argv);
}

void Kestrova::ReadyToRun() {
    // The default files ("ClassicROM", "PRAM", "fd0.image") live in the
    // user's data folder, never beside the program, whose folder a build
    // command deletes or an installation owns; relative paths on the command
    // line are looked for in the folder the user started in first.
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
    build_pixel_table();
    if (!headless_requested()) {
        exit_status = run_window();
        if (exit_status != window_unavailable) return;
        std::fputs("Running without a window.\n", stderr);
    }
    exit_status = run_headless();
}

void Kestrova::AboutRequested() {
    show_about_box();
}

int Kestrova::Run(int argc, char **argv) {
    remember_screen_dump_path();
    remember_sound_dump_path();
    char here[PATH_MAX];
    if (getcwd(here, sizeof here)) start_folder = here;
    if (argc > 1) ArgvReceived(argc, argv);
    ReadyToRun();
    return exit_status;
}

int main(int argc, char **argv) {
    // Without descriptors 0..2 there is nowhere to say anything, and a file
    // opened now would take their place.
    if (!hold_standard_descriptors()) return 1;
    if (launched_from_tracker()) {
        unsetenv(desktop_start_variable); // not inherited by what we start
        if (!open_debug_console("Kestrova Debug")) return 1;
    }
    auto *app = new Kestrova;
    const int status = app->Run(argc, argv);
    delete app;
    return status;
}
