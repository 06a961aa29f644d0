// The host input the front end hands over to the tick work: the keys, the
// pointer and its button, and the floppy request.
#pragma once

#include <atomic>
#include <cstdint>

// Host key k is down when bit 7 - (k mod 8) of byte k / 8 is set; the codes
// are those that key_map is indexed by.
extern std::atomic<uint8_t> key_states[16];
// Pointer position in Macintosh screen coordinates, and the button.
extern std::atomic<int32_t> mouse_x, mouse_y;
extern std::atomic<int32_t> mouse_button;
// Set by "Mount Floppy Disk"; the tick work reads and clears it.
extern std::atomic<int32_t> disk_inserted;
