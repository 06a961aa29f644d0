// The memory step of start-up: buffers, ROM image and patches, bank map.
// Devices map their own rows over the unmapped ones afterwards.
#include "memory/memory.h"

// The buffers come cleared from clear_ram and allocate_guarded_buffer.
void init_memory(FILE *rom, bool say_missing) {
    mac_ram = clear_ram();
    mac_rom = allocate_guarded_buffer(rom_size);
    scratch_mem = allocate_guarded_buffer(scratch_size);
    unmapped_area();

    load_rom(rom, say_missing);
    patch_rom(mac_rom);

    map_banks(unmapped_bank, 0x00, 256);
    map_banks(ram_bank, 0x00, 64);
    map_banks(rom_bank, 0x40, 8);
    map_banks(scratch_bank, 0x60, 1);
}
