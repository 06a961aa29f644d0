// Between host_window and the window kit proper, which draws and takes input
// over SDL2 and Dear ImGui. The kit is a module of its own, loaded when the
// first window opens: a headless run never maps SDL, Dear ImGui or the
// dozens of libraries they bring (about 6 ms of every start).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct host_menu;
struct host_menu_item;

// What the kit hands back to the window that owns it, on the loop's thread.
struct window_events {
    // The view's hooks, in view coordinates; button is SDL's number (1 the
    // left one).
    virtual void mouse_down(int x, int y, int button) = 0;
    virtual void mouse_up(int x, int y, int button) = 0;
    virtual void mouse_moved(int x, int y, int transit) = 0;
    // Every mouse-up in the window, before the view sees it.
    virtual void dispatch_mouse_up(int button) = 0;
    // Every press and release of a host key (a host key code) that the view
    // gets, as it happens: not the menus' shortcuts, not the keys an open
    // menu or alert takes, no auto-repeat.
    virtual void key_changed(int key, bool down) = 0;
    // The window gained (true) or lost the keyboard focus.
    virtual void focus_changed(bool has_focus) = 0;
    virtual void file_dropped(const char *path) = 0;
    // The file the user took in a chooser that choose_file opened with this
    // code.
    virtual void file_chosen(uint32_t code, const char *path) = 0;
    // Queues a code as post_message does (a menu item, the close box).
    virtual void post_code(uint32_t code) = 0;
    // Handles the codes posted since the last call, in order, while the
    // loop runs.
    virtual void deliver_posted() = 0;
    // The alert on top (true), or none.
    virtual bool front_alert(std::string &text) = 0;
    virtual void dismiss_alert() = 0;

  protected:
    ~window_events() = default;
};

// The kit's side: one window, its view, menus, keyboard and cursor. Every
// call but wake comes from the loop's thread.
class window_kit {
  public:
    virtual ~window_kit() = default;
    virtual bool open(const char *title, int x, int y, int view_width, int view_height,
                      int bitmap_height, int scale, std::vector<host_menu> menus) = 0;
    virtual void show() = 0;
    virtual void run() = 0;
    virtual void quit() = 0;
    virtual bool running() const = 0;
    virtual void close() = 0;
    // From any thread: the loop looks at the posted codes soon.
    virtual void wake() = 0;
    virtual uint8_t *bitmap_bits() = 0;
    virtual void draw_bitmap_async(int top, int count) = 0;
    virtual uint32_t modifiers() const = 0;
    // Whether the view has the keyboard: the window has the focus, and no
    // menu or alert is open.
    virtual bool view_has_keyboard() = 0;
    // The host clipboard's text (UTF-8); empty when it holds none.
    virtual std::string clipboard_text() = 0;
    // Null for the host's own arrow.
    virtual void set_cursor(const uint8_t *record) = 0;
    virtual int scale() const = 0;
    virtual void set_scale(int s) = 0;
    virtual bool full_screen() const = 0;
    virtual void set_full_screen(bool on) = 0;
    virtual void show_in_title(const std::string &text, int seconds) = 0;
    virtual void set_title(const std::string &text) = 0;
    virtual void set_checked(uint32_t code, bool checked) = 0;
    // The sound: opens the host's audio (its subsystem only now) at the
    // device's own rate, for frames of frame_samples samples at in_rate;
    // false, with the reason, when there is none. Then queue_audio hands over
    // one frame, pause_audio(true) lets the device fall silent at once,
    // set_audio_volume scales what follows (0..1), close_audio lets go of
    // the device.
    virtual bool open_audio(double in_rate, int frame_samples, std::string &why) = 0;
    virtual void queue_audio(const int16_t *samples, int count) = 0;
    virtual void pause_audio(bool paused) = 0;
    virtual void set_audio_volume(float volume) = 0;
    virtual void close_audio() = 0;
    // A modal prompt for a path typed by the user: title above a text field
    // that starts as initial, OK and Cancel. OK (or Return) posts code, and
    // prompt_answer then holds the text; Cancel (or Escape) posts nothing.
    virtual void ask_path(const std::string &title, const std::string &initial, uint32_t code) = 0;
    virtual std::string prompt_answer() const = 0;
    // A greyed item cannot be chosen.
    virtual void set_enabled(uint32_t code, bool enabled) = 0;
    // The items of the submenu opened by the item with this code.
    virtual void set_submenu(uint32_t code, std::vector<host_menu_item> items) = 0;
    // A question with two buttons, yes_label (Return) and "Cancel" (Escape):
    // yes posts yes_code. One at a time; a new one replaces the one up.
    virtual void ask(const std::string &text, const std::string &yes_label, uint32_t yes_code) = 0;
    // Our own file chooser over the window, starting in folder: the file
    // taken comes back through file_chosen with code; Cancel says nothing.
    virtual void choose_file(const std::string &title, const std::string &folder,
                             uint32_t code) = 0;
    // The largest whole scale at which the window fits the usable part of
    // the display it is on (at least 1).
    virtual int largest_fitting_scale() = 0;
};

// The module's one entry point, by this name.
using window_kit_maker = window_kit *(*)(window_events &events);
#define KESTROVA_WINDOW_KIT_ENTRY "kestrova_new_window_kit"
constexpr const char *window_kit_module_name = "kestrova-window.so";

// The maker of the module beside the program (lib/kestrova when installed),
// loaded on the first call; null, with the reason in why, when it cannot be
// loaded. A program that links the kit itself names its maker first.
window_kit_maker load_window_kit(std::string &why);
void use_window_kit(window_kit_maker maker);
