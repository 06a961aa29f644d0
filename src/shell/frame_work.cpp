// The window's frame work at each tick and the screen view's input hooks.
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

// Host buttons down over the view, a bit for each (SDL numbers them from 1).
uint32_t buttons_down;

bool system_started() {
    return mac_system_running();
}

// The cursor follows the Macintosh's own record.
void mirror_cursor(frame_window &w) {
    uint8_t mac_cursor[64];
    read_shared_ram(mac_cursor, mac_cursor_address, sizeof mac_cursor);
    if (std::memcmp(mac_cursor, host_cursor + 4, 64) == 0) return;
    std::memcpy(host_cursor + 4, mac_cursor, 64);
    host_cursor[2] = read_shared_ram_byte(mac_hot_spot_v_low);
    host_cursor[3] = read_shared_ram_byte(mac_hot_spot_h_low);
    w.set_cursor(host_cursor);
}

} // namespace

void reset_frame_work() {
    frame_count = 1;
    mouse_in_view = 1;
    buttons_down = 0;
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
        if (system_started() && mouse_in_view == 1) mirror_cursor(w);
        frame_count = 1;
    }
    // A menu or alert may have opened, or the Macintosh been reset.
    update_input_delivery(w);
    feed_typing();
    // While the picture is frozen the machine is not heard either.
    raise_tick_interrupts((w.modifiers() & B_SCROLL_LOCK) != 0);
}

void update_input_delivery(frame_window &w) {
    set_input_delivery(system_started() && mouse_in_view == 1 && w.view_has_keyboard());
}

void view_key(frame_window &w, int key, bool down) {
    update_input_delivery(w);
    host_key_transition(key, down);
}

void view_mouse_down(frame_window &w, int button) {
    if (button >= 1 && button <= 32) buttons_down |= 1u << (button - 1);
    update_input_delivery(w);
    host_button_transition(true);
}

void view_mouse_up(int button) {
    if (button >= 1 && button <= 32) buttons_down &= ~(1u << (button - 1));
    if (buttons_down == 0) host_button_transition(false);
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
        w.set_cursor(host_arrow_cursor);
        break;
    default: break;
    }
    update_input_delivery(w);
}
