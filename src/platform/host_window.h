// The window kit over SDL2 and Dear ImGui: one window with a menu bar, a view
// that shows an 8-bit bitmap (0x00 black, 0xFF white) scaled by a whole
// number, its mouse hooks with transit codes, every press and release of a
// host key as it happens, the 68-byte cursor record, one-button alerts and a message
// loop that takes 32-bit codes posted from any thread. The loop, and every
// hook, runs on the thread that opened the window (SDL wants the main one).
// The drawing and the input are the kit module's (window_kit.h); the posted
// codes and the alerts are kept here.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_queue.h"
#include "platform/window_kit.h"

// ---- host_keys.cpp ----

// Bit of modifiers() that says Scroll Lock is on.
constexpr uint32_t B_SCROLL_LOCK = 0x10;

// The host key code (0..127, the index space of the keyboard's key map) of
// an SDL scancode, or -1 for a key the Macintosh keyboard has no use for.
int host_key_code(int sdl_scancode);

// ---- host_cursor.cpp ----

// The cursor record: size 16, depth 1, hot-spot row, hot-spot column, 32
// bytes of image and 32 bytes of mask, 16 rows of two bytes each.
constexpr int cursor_record_size = 68;
// Not a record: stands for the host's own arrow pointer when passed to
// set_cursor.
extern const uint8_t host_arrow_cursor[cursor_record_size];

// The record as 16 x 16 ARGB pixels for SDL's colour cursor, row by row.
// The Macintosh rules: image 1 is black whatever the mask; image 0 with mask
// 1 is white; image 0 with mask 0 lets the screen show through. Where the
// Macintosh inverts the screen (image 1, mask 0) a colour cursor cannot, and
// black is what the Macintosh shows on its usual white.
void cursor_pixels(const uint8_t record[cursor_record_size], uint32_t argb[256]);

// ---- host_window.cpp ----

enum : int {
    B_ENTERED_VIEW = 0,
    B_INSIDE_VIEW = 1,
    B_EXITED_VIEW = 2,
    B_OUTSIDE_VIEW = 3,
};

// What the close box posts: the quit request.
constexpr uint32_t window_close_code = four_cc("_QRQ");

struct host_menu_item {
    std::string label;         // empty: a separator
    uint32_t code;             // posted to the window when chosen
    std::string shortcut = {}; // "Ctrl+Q" or "F11"; the key then never reaches the view
    bool checked = false;
    std::vector<host_menu_item> submenu = {}; // not empty: the item opens these
    bool enabled = true;                      // false: greyed, cannot be chosen
};

struct host_menu {
    std::string title;
    std::vector<host_menu_item> items;
};

struct view_rect {
    int x, y, width, height;
};

// Where the view goes in a window of this size: directly below the menu bar
// at the chosen scale, or, in full screen, at the largest whole scale that
// fits below the bar, centred.
view_rect layout_view(int window_width, int window_height, int menu_height, int view_width,
                      int view_height, int scale, bool full_screen);

class host_window : private window_events {
  public:
    host_window();
    virtual ~host_window();

    // Creates the window (hidden), the view and its bitmap of view_width x
    // bitmap_height bytes; false, with a line on standard error, when the
    // display cannot be used or the window kit cannot be loaded.
    bool open(const char *title, int x, int y, int view_width, int view_height, int bitmap_height,
              int scale, std::vector<host_menu> menus);
    void show();
    // Runs the message loop until quit() is called from a hook.
    void run();
    void quit();
    void close();

    // From any thread: queued for message_received, in order.
    void post_message(uint32_t code);
    // Takes every queued message of this code out; returns how many.
    int remove_queued(uint32_t code);

    uint8_t *bitmap_bits();
    // Shows the bitmap's lines top..top+count-1 in the view at the next
    // redraw; returns at once.
    void draw_bitmap_async(int top, int count);
    uint32_t modifiers() const;
    // The window has the focus, and no menu or alert is open.
    bool view_has_keyboard();
    // The host clipboard's text (UTF-8); empty when it holds none.
    std::string clipboard_text();
    void set_cursor(const uint8_t record[cursor_record_size]);
    // A modal alert with one button "OK". Another thread waits until the
    // user dismisses it (or the window closes); the loop's own thread goes
    // on at once, the alert stays up.
    void alert(const char *text);
    // Lets every thread waiting in alert go on (before the shutdown).
    void release_alerts();

    int scale() const;
    void set_scale(int s);
    bool full_screen() const;
    void set_full_screen(bool on);
    // Text after the title for a few seconds.
    void show_in_title(const std::string &text, int seconds);
    // The window's title from now on.
    void set_title(const std::string &text);
    void set_checked(uint32_t code, bool checked);
    // The window's sound (window_kit.h); false, with the reason, when the
    // host has no audio to be had.
    bool open_audio_device(double in_rate, int frame_samples, std::string &why);
    void queue_audio(const int16_t *samples, int count);
    void pause_audio_device(bool paused);
    void set_audio_volume(float volume);
    void close_audio_device();
    // On the loop's thread: a modal prompt for a typed path; OK posts code
    // and prompt_answer holds the text (window_kit.h).
    void ask_path(const std::string &title, const std::string &initial, uint32_t code);
    std::string prompt_answer() const;
    void set_enabled(uint32_t code, bool enabled);
    void set_submenu(uint32_t code, std::vector<host_menu_item> items);
    // Two buttons: yes_label (Return) posts yes_code, "Cancel" (Escape) does
    // nothing.
    void ask(const std::string &text, const std::string &yes_label, uint32_t yes_code);
    // Our own chooser in the window; the file taken reaches file_chosen.
    void choose_file(const std::string &title, const std::string &folder, uint32_t code);
    // The largest whole scale whose window fits the display it is on.
    int largest_fitting_scale();
    // After the quit, for what the user must still learn (a failed save):
    // the window shows the alert, and nothing else runs, until it is
    // dismissed or the window is closed.
    void show_last_alert(const std::string &text);

  protected:
    virtual void message_received(uint32_t code) = 0;
    // Every mouse-up in the window, before the view sees it.
    void dispatch_mouse_up(int) override {}
    // The view's hooks, in view coordinates; SDL's button numbers.
    void mouse_down(int, int, int) override {}
    void mouse_up(int, int, int) override {}
    void mouse_moved(int, int, int) override {}
    // Each host key's press and release, as it happens.
    void key_changed(int, bool) override {}
    void focus_changed(bool) override {}
    void file_dropped(const char *) override {}
    void file_chosen(uint32_t, const char *) override {}

  private:
    void post_code(uint32_t code) override;
    void deliver_posted() override;
    bool front_alert(std::string &text) override;
    void dismiss_alert() override;

    std::unique_ptr<window_kit> kit;
    message_queue messages;
    std::thread::id loop_thread;

    std::mutex alert_lock;
    std::condition_variable alert_done;
    std::deque<std::string> alerts;
    uint64_t alerts_dismissed = 0;
    bool alerts_released = false;
    bool closing = false; // run_until_alerts_dismissed runs
};
