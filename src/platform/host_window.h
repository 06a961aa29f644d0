// The window kit over SDL2 and Dear ImGui: one window with a menu bar, a view
// that shows an 8-bit bitmap (0x00 black, 0xFF white) scaled by a whole
// number, its mouse hooks with transit codes, the keyboard as a bitmap of
// host key codes, the 68-byte cursor record, one-button alerts and a message
// loop that takes 32-bit codes posted from any thread. The loop, and every
// hook, runs on the thread that opened the window (SDL wants the main one).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_queue.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Cursor;
union SDL_Event;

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
// Stands for the host's own arrow when passed to set_cursor.
extern const uint8_t B_HAND_CURSOR[cursor_record_size];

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

// What the close box posts: the quit request, '_QRQ'.
constexpr uint32_t window_close_code = 0x5F515251;

struct host_menu_item {
    std::string label;         // empty: a separator
    uint32_t code;             // posted to the window when chosen
    std::string shortcut = {}; // "Ctrl+Q" or "F11"; the key then never reaches the view
    bool checked = false;
    std::vector<host_menu_item> submenu = {}; // not empty: the item opens these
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

class host_window {
  public:
    host_window();
    virtual ~host_window();

    // Creates the window (hidden), the view and its bitmap of view_width x
    // bitmap_height bytes; false, with a line on standard error, when the
    // display cannot be used.
    bool open(const char *title, int x, int y, int view_width, int view_height, int bitmap_height,
              int scale, std::vector<host_menu> menus);
    void show();
    // Runs the message loop until quit() is called from a hook.
    void run();
    void quit() { running = false; }
    void close();

    // From any thread: queued for message_received, in order.
    void post_message(uint32_t code);
    // Takes every queued message of this code out; returns how many.
    int remove_queued(uint32_t code);

    uint8_t *bitmap_bits() { return bits.data(); }
    // Shows the bitmap's lines top..top+count-1 in the view at the next
    // redraw; returns at once.
    void draw_bitmap_async(int top, int count);
    uint32_t modifiers() const;
    // 16 bytes: host key k is down when bit 7 - (k mod 8) of byte k / 8 is
    // set. A key pressed since the last call counts as down once even when
    // it is up again.
    void get_key_info(uint8_t states[16]);
    void set_cursor(const uint8_t record[cursor_record_size]);
    // A modal alert with one button "OK". Another thread waits until the
    // user dismisses it (or the window closes); the loop's own thread goes
    // on at once, the alert stays up.
    void alert(const char *text);
    // Lets every thread waiting in alert go on (before the shutdown).
    void release_alerts();

    int scale() const { return view_scale; }
    void set_scale(int s);
    bool full_screen() const { return is_full_screen; }
    void set_full_screen(bool on);
    // Text after the title for a few seconds.
    void show_in_title(const std::string &text, int seconds);
    // The window's title from now on.
    void set_title(const std::string &text);
    void set_checked(uint32_t code, bool checked);

  protected:
    virtual void message_received(uint32_t code) = 0;
    // Every mouse-up in the window, before the view sees it.
    virtual void dispatch_mouse_up() {}
    // The view's hooks, in view coordinates.
    virtual void mouse_down(int, int) {}
    virtual void mouse_up(int, int) {}
    virtual void mouse_moved(int, int, int) {}
    virtual void file_dropped(const char *) {}

  private:
    void handle_event(const SDL_Event &e);
    void handle_key(const SDL_Event &e);
    void handle_pointer(int window_x, int window_y);
    bool take_shortcut(const SDL_Event &e);
    void render();
    void draw_menu_bar();
    void draw_menu_items(const std::vector<host_menu_item> &items);
    void draw_alert();
    void dismiss_alert();
    void resize_for_scale();
    view_rect current_view() const;
    void refresh_cursor();

    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    SDL_Cursor *cursor = nullptr;
    bool imgui_ready = false;
    std::string title;
    std::vector<host_menu> menus;
    int view_width = 0, view_height = 0, bitmap_height = 0;
    int view_scale = 1;
    bool is_full_screen = false;
    int menu_height = 0;
    std::vector<uint8_t> bits;
    bool dirty = true;
    int frames_to_render = 2;
    bool running = false;

    message_queue messages;
    std::atomic<bool> wake_pending{false};
    uint32_t wake_event = 0;
    std::thread::id loop_thread;

    uint8_t keys[16] = {};
    uint8_t pressed[16] = {};     // went down since the last get_key_info
    std::vector<bool> taken_keys; // scancodes whose press was a shortcut
    // As the view's users assume at the start: the first move outside it is
    // then an exit, which hands the pointer back to the host.
    bool pointer_in_view = true;
    bool cursor_is_host = true;
    uint8_t cursor_record[cursor_record_size] = {};

    std::mutex alert_lock;
    std::condition_variable alert_done;
    std::deque<std::string> alerts;
    uint64_t alerts_dismissed = 0;
    bool alerts_released = false;

    std::string title_text;
    uint64_t title_until_ms = 0;
};
