// Loads the 512 KB ROM image (the first 512 KB of a longer file) from a
// stream that the start-up sequence opened.
#include <cstdio>

#include "memory/memory.h"

bool load_rom(FILE *rom) {
    if (!rom) {
        std::fputs("No Macintosh ROM found.\n", stderr);
        return false;
    }
    if (std::fread(mac_rom, 1, rom_size, rom) < rom_size) {
        std::fputs("Error while reading ROM.\n", stderr);
        return false;
    }
    return true;
}
