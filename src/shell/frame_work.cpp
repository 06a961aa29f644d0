// The window's frame work at each tick and the screen view's mouse hooks.
#include "shell/frame_work.h"

#include <cstring>

#include "macservices/host_input.h"
#include "macservices/macservices.h"
#include "memory/memory.h"
#include "platform/host_window.h"
#include "platform/options.h"
#include "shell/emulator.h"
#include "shell/front_end.h"
#include "shell/screen_refresh.h"

int frame_count = 1;
int mouse_in_view = 1;
uint8_t host_cursor[68] = {16, 1, 0, 0};

namespace {

frame_window *drawing_window;

void draw_converted_block(int block) {
    drawing_window->draw_block(block);
}

// The keyboard reaches the Macintosh only while its system runs and the
// pointer is over the screen; the cursor follows the Macintosh's own record.
void sample_input(frame_window &w) {
    uint8_t keys[16];
    w.get_key_info(keys);
    for (int i = 0; i < 16; i++)
        key_states[i] = keys[i];
    const uint8_t *mac_cursor = xlate(mac_cursor_address);
    if (std::memcmp(mac_cursor, host_cursor + 4, 64) == 0) return;
    std::memcpy(host_cursor + 4, mac_cursor, 64);
    host_cursor[2] = read_byte(mac_hot_spot_v_low);
    host_cursor[3] = read_byte(mac_hot_spot_h_low);
    w.set_cursor(host_cursor);
}

} // namespace

void reset_frame_work() {
    frame_count = 1;
    mouse_in_view = 1;
    std::memset(host_cursor, 0, sizeof host_cursor);
    host_cursor[0] = 16;
    host_cursor[1] = 1;
}

void handle_redraw(frame_window &w, const uint8_t *mac_screen) {
    // A slow frame must not be followed by a burst of catch-up frames.
    w.remove_queued(MSG_REDRAW);
    if (++frame_count > frame_skip) {
        // Scroll Lock freezes the picture; the machine and its input go on.
        if (!(w.modifiers() & B_SCROLL_LOCK)) {
            drawing_window = &w;
            refresh_screen(mac_screen, w.bitmap_bits(), draw_converted_block);
        }
        if (read_long(warm_start_address) == warm_start_marker && mouse_in_view == 1)
            sample_input(w);
        frame_count = 1;
    }
    // While the picture is frozen the machine is not heard either.
    raise_tick_interrupts((w.modifiers() & B_SCROLL_LOCK) != 0);
}

void view_mouse_down() {
    mouse_button = 1;
}

void view_mouse_up() {
    mouse_button = 0;
}

void view_mouse_moved(frame_window &w, int x, int y, int transit) {
    switch (transit) {
    case B_ENTERED_VIEW:
        mouse_in_view = 1;
        w.set_cursor(host_cursor);
        [[fallthrough]];
    case B_INSIDE_VIEW:
        mouse_x = x;
        mouse_y = y;
        break;
    case B_EXITED_VIEW:
        mouse_in_view = 0;
        w.set_cursor(B_HAND_CURSOR);
        break;
    default: break;
    }
}
