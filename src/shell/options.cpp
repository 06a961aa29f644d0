// The command line: getopt over the fixed option string, paths copied into
// fixed buffers of 255 characters and a NUL. A longer path is refused: cut
// short, it would name a different file.
#include "shell/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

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
}

} // namespace

void scan_command_line(int argc, char **argv) {
    optind = 0; // glibc: a full restart of the scan
    int c;
    while ((c = getopt(argc, argv, "DEf:h0:1:2:3:r:p:")) != -1) {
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
        default: break; // getopt has printed its diagnostic
        }
    }
}
