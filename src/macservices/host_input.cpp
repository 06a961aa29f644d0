// The host input the front end hands over to the tick work.
#include "macservices/host_input.h"

std::atomic<uint8_t> key_states[16];
std::atomic<int32_t> mouse_x, mouse_y;
std::atomic<int32_t> mouse_button;
std::atomic<int32_t> disk_inserted;
