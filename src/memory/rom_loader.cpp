// Loads the 512 KB ROM image (the first 512 KB of a longer file) from a
// stream that the start-up sequence opened.
#include <cstdio>

#include "memory/memory.h"
#include "platform/diagnostics.h"

bool load_rom(FILE *rom, bool say_missing) {
    if (!rom) {
        if (say_missing) diag_print(diag_err, "No Macintosh ROM found.\n");
        return false;
    }
    if (std::fread(mac_rom, 1, rom_size, rom) < rom_size) {
        diag_print(diag_err, "Error while reading ROM.\n");
        return false;
    }
    return true;
}
