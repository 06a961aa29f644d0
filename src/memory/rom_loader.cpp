// Loads the 512 KB ROM image (the first 512 KB of a longer file).
#include <cstdio>

#include "disk/image_open.h"
#include "memory/memory.h"
#include "shell/options.h"

bool load_rom() {
    FILE *f = image_fopen(rom_path, "rb");
    if (!f) {
        std::fputs("No Macintosh ROM found.\n", stderr);
        return false;
    }
    const size_t got = std::fread(mac_rom, 1, rom_size, f);
    if (got < rom_size) {
        std::fputs("Error while reading ROM.\n", stderr);
        image_fclose(f);
        return false;
    }
    image_fclose(f);
    return true;
}
