// The 60 Hz frame work of the window and the screen view's input hooks:
// drop backlogged ticks, refresh the screen every frame_skip ticks, say
// whether input goes to the Macintosh, type the next character of a paste,
// mirror the Macintosh's cursor once its system runs, raise the VIA's
// interrupts. Written against frame_window, so that the tests can
// drive it with a fake window.
#pragma once

#include <cstdint>

#include "memory/guest_abi.h"

// What the frame work needs of the window.
class frame_window {
  public:
    virtual ~frame_window() = default;
    // Takes every queued message of this code out; returns how many.
    virtual int remove_queued(uint32_t code) = 0;
    virtual uint32_t modifiers() = 0;
    // The window has the keyboard focus and no menu or alert is open.
    virtual bool view_has_keyboard() = 0;
    // The 68-byte record, or host_arrow_cursor for the host's own.
    virtual void set_cursor(const uint8_t record[68]) = 0;
    // The 512 x 344 byte bitmap, and the asynchronous drawing of one block
    // (8 of its lines) into the view.
    virtual uint8_t *bitmap_bits() = 0;
    virtual void draw_block(int block) = 0;
};

// The Macintosh system has started once its warm-start marker holds 'WLSC'.
constexpr uint32_t warm_start_address = LM_WARM_START;
constexpr uint32_t warm_start_marker = GUEST_WARM_START_MARKER;
// The cursor record in low memory: image, mask, then the hot spot words.
constexpr uint32_t mac_cursor_address = 0x844;
constexpr uint32_t mac_hot_spot_v_low = 0x885;
constexpr uint32_t mac_hot_spot_h_low = 0x887;

// ---- frame_work.cpp ----

extern int frame_count;   // ticks since the last refresh frame, from 1
extern int mouse_in_view; // 1 while the pointer is over the screen view
// The host cursor record: size 16, depth 1, hot spot, image, mask; it starts
// invisible (all mask bits clear).
extern uint8_t host_cursor[68];

// Puts the frame work's state back to its start (for tests).
void reset_frame_work();
// For each MSG_REDRAW; mac_screen is the frame buffer's host address.
void handle_redraw(frame_window &w, const uint8_t *mac_screen);

// The view's hooks, in view coordinates (Macintosh screen coordinates).
// Buttons are numbered from 1 (the left one) as SDL numbers them; any of
// them is the Macintosh's one button, down while one of them is.
void view_mouse_down(frame_window &w, int button);
void view_mouse_up(int button);
void view_mouse_moved(frame_window &w, int x, int y, int transit);
// Each press and release of a host key, as it happens.
void view_key(frame_window &w, int key, bool down);
// Input goes to the Macintosh while its system runs, the pointer is over
// its screen and the view has the keyboard; for the window's hooks that
// change one of these.
void update_input_delivery(frame_window &w);
