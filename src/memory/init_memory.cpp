// The memory step of start-up: buffers, ROM image and patches, bank map.
// Devices map their own rows over the unmapped ones afterwards.
#include "memory/memory.h"

namespace {

void map_machine_rows() {
    map_banks(unmapped_bank, 0x00, 256);
    map_banks(ram_bank, 0x00, 64);
    map_banks(rom_bank, 0x40, 8);
    map_banks(scratch_bank, 0x60, 1);
}

} // namespace

// The buffers come cleared from clear_ram and allocate_guarded_buffer; a
// second start in the process (a test, a restart on another ROM) clears and
// reloads the ones it has.
void init_memory(FILE *rom, bool say_missing) {
    mac_ram = clear_ram();
    if (!mac_rom) {
        mac_rom = allocate_guarded_buffer(rom_size);
        scratch_mem = allocate_guarded_buffer(scratch_size);
    } else {
        std::memset(mac_rom, 0, rom_size);
        std::memset(scratch_mem, 0, scratch_size);
    }
    unmapped_area();

    load_rom(rom, say_missing);
    patch_rom(mac_rom);
    map_machine_rows();
}

void reset_memory_state() {
    if (!mac_rom) return; // never started: nothing to put back
    mac_ram = clear_ram();
    std::memset(scratch_mem, 0, scratch_size);
    map_machine_rows();
}
