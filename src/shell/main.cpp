// Process entry: the application object, its hooks and the front end.
#include "shell/main.h"

#include <cstdio>
#include <unistd.h>

#include "platform/platform.h"
#include "shell/emulator.h"
#include "shell/options.h"
#include "shell/screen_refresh.h"

bool launched_from_tracker() {
    return false;
}

void Kestrova::ArgvReceived(int argc, char **argv) {
    scan_command_line(argc, argv);
}

void Kestrova::ReadyToRun() {
    // The default files ("ClassicROM", "PRAM", "fd0.image") lie beside the
    // program; relative paths on the command line are looked for in the
    // folder the user started in first.
    const std::string folder = executable_folder();
    char start[option_buffer_size * 4];
    resolve_given_paths(getcwd(start, sizeof start) ? start : "", folder);
    if (!folder.empty() && chdir(folder.c_str()) != 0) {
        // Not tested: the files are then looked for in the current folder.
    }
    build_pixel_table();
    // There is no window front end yet: a start on a desktop runs headless
    // too, and says so, so that nobody waits for a window.
    if (!headless_requested()) std::fputs("No window yet: running without one.\n", stderr);
    exit_status = run_headless();
}

void Kestrova::AboutRequested() {}

int Kestrova::Run(int argc, char **argv) {
    remember_screen_dump_path();
    if (argc > 1) ArgvReceived(argc, argv);
    ReadyToRun();
    return exit_status;
}

int main(int argc, char **argv) {
    if (launched_from_tracker()) return 1; // no debug console on this host yet
    auto *app = new Kestrova;
    const int status = app->Run(argc, argv);
    delete app;
    return status;
}
