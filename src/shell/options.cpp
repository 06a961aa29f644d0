// The command line: getopt over the fixed option string, paths copied into
// fixed buffers of 255 characters and a NUL. A longer path is refused: cut
// short, it would name a different file.
#include "shell/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path options in the order of path_options_given.
constexpr char path_options[] = "0123rps";
static_assert(sizeof path_options - 1 == std::size(path_options_given));

char *path_buffer(int index) {
    return index < 4    ? image_paths[index]
           : index == 4 ? rom_path
           : index == 5 ? pram_path
                        : shared_path;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void copy_path(char (&buffer)[option_buffer_size], int option, const char *value) {
    if (std::strlen(value) > option_buffer_size - 1) {
        std::fprintf(stderr, "The path given with -%c is longer than %d characters.\n", option,
                     option_buffer_size - 1);
        std::exit(1);
    }
    std::strcpy(buffer, value);
}

void print_usage() {
    std::printf("Kestrova\n");
    std::printf("Summary of command-line options:\n");
    std::printf("  -h                 : Print help\n");
    std::printf("  -f n               : Draw every n-th frame\n");
    std::printf("  -D                 : Start up the built-in debugger\n");
    std::printf("  -E                 : Boot from ROM .EDisk\n");
    std::printf("  -[0123] filename   : Use file instead of fd[0123].image as filedisks\n");
    std::printf("  -r filename        : Use file as ROM image instead of 'ClassicROM'\n");
    std::printf("  -p filename        : Use filename to save PRAM contents\n");
    std::printf("  -s folder          : Share a host folder with the Macintosh as a disk\n");
}

} // namespace

void scan_command_line(int argc, char **argv) {
    optind = 0; // glibc: a full restart of the scan
    for (bool &g : path_options_given)
        g = false;
    int c;
    while ((c = getopt(argc, argv, "DEf:h0:1:2:3:r:p:s:")) != -1) {
        switch (c) {
        case 'h': print_usage(); std::exit(0);
        case 'f': frame_skip = std::atoi(optarg); break;
        case 'D': start_in_debugger = true; break;
        case 'E': boot_edisk = true; break;
        case '0':
        case '1':
        case '2':
        case '3': copy_path(image_paths[c - '0'], c, optarg); break;
        case 'r': copy_path(rom_path, c, optarg); break;
        case 'p': copy_path(pram_path, c, optarg); break;
        case 's': copy_path(shared_path, c, optarg); break;
        default: break; // getopt has printed its diagnostic
        }
        if (const char *o = std::strchr(path_options, c); o && c)
            path_options_given[o - path_options] = true;
    }
    // Files named without an option (a file manager's "Open with", a drop on
    // the program's icon) are disks, in the drives the options left free.
    for (int slot = 0; optind < argc; optind++) {
        while (slot < 4 && path_options_given[slot])
            slot++;
        if (slot == 4) {
            std::fprintf(stderr, "Only four disk images: %s is left out.\n", argv[optind]);
            continue;
        }
        copy_path(image_paths[slot], '0' + slot, argv[optind]);
        path_options_given[slot] = true;
    }
}

bool path_option_given(char option) {
    const char *o = std::strchr(path_options, option);
    return o && option && path_options_given[o - path_options];
}

// A relative path that names a file in the start folder, or one that is in
// neither folder (a parameter RAM file still to be made), is made absolute
// in the start folder; one found only in the data folder stays relative,
// for the working directory that start-up sets there.
void resolve_given_paths(const std::string &start_folder, const std::string &data_folder) {
    if (start_folder.empty()) return;
    for (int i = 0; i < 7; i++) {
        char *buffer = path_buffer(i);
        if (!path_options_given[i] || buffer[0] == '/' || buffer[0] == '\0') continue;
        const std::string here = start_folder + "/" + buffer;
        if (!exists(here) && !data_folder.empty() && exists(data_folder + "/" + buffer)) continue;
        if (here.size() > option_buffer_size - 1) {
            std::fprintf(stderr, "The path given with -%c is longer than %d characters in %s.\n",
                         path_options[i], option_buffer_size - 1, start_folder.c_str());
            std::exit(1);
        }
        std::strcpy(buffer, here.c_str());
    }
}
