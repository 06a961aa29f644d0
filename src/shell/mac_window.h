// The Kestrova window: the Macintosh screen below a menu bar, on the
// platform's window kit, as the emulator's front end.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/host_window.h"
#include "shell/frame_work.h"
#include "shell/front_end.h"

// The File menu's own (the others are those of front_end.h): the prompt
// for the folder to share, and its answer.
constexpr uint32_t MSG_SHARE_FOLDER = four_cc("shar");
constexpr uint32_t MSG_SHARE_CHOSEN = four_cc("shrd");
// The Edit menu's.
constexpr uint32_t MSG_PASTE_KEYSTROKES = four_cc("pstk");
// The View menu's codes (the File menu's are those of front_end.h).
constexpr uint32_t MSG_SCALE_1 = four_cc("scl1");
constexpr uint32_t MSG_SCALE_2 = four_cc("scl2");
constexpr uint32_t MSG_SCALE_3 = four_cc("scl3");
constexpr uint32_t MSG_SCALE_4 = four_cc("scl4");
constexpr uint32_t MSG_FULL_SCREEN = four_cc("full");
constexpr uint32_t MSG_SCREENSHOT = four_cc("shot");
// The Machine menu's.
constexpr uint32_t MSG_PAUSE = four_cc("paus");
constexpr uint32_t MSG_SPEED_1 = four_cc("spd1");
constexpr uint32_t MSG_SPEED_2 = four_cc("spd2");
constexpr uint32_t MSG_SPEED_4 = four_cc("spd4");
constexpr uint32_t MSG_SPEED_8 = four_cc("spd8");
constexpr uint32_t MSG_SPEED_ALL_OUT = four_cc("spdM");
constexpr uint32_t MSG_SOUND = four_cc("snd ");
constexpr uint32_t MSG_VOLUME_25 = four_cc("vl25");
constexpr uint32_t MSG_VOLUME_50 = four_cc("vl50");
constexpr uint32_t MSG_VOLUME_75 = four_cc("vl75");
constexpr uint32_t MSG_VOLUME_100 = four_cc("vl00");

constexpr uint32_t MSG_RESTART_ASK = four_cc("rst?");
// The File menu's own.
constexpr uint32_t MSG_INSERT_DISK = four_cc("insd");
constexpr uint32_t MSG_DISK_CHOSEN = four_cc("dskc");
constexpr uint32_t MSG_RECENT_DISKS = four_cc("rcnt");  // the submenu
constexpr uint32_t MSG_RECENT_DISK_0 = four_cc("rcn0"); // .. +7, newest first
constexpr uint32_t MSG_CHOOSE_ROM = four_cc("crom");
constexpr uint32_t MSG_ROM_CHOSEN = four_cc("romc");
constexpr uint32_t MSG_ROM_INSTALL = four_cc("romi");
// The Help menu's.
constexpr uint32_t MSG_HELP_KEYBOARD = four_cc("hkey");
constexpr uint32_t MSG_HELP_README = four_cc("hdoc");

// The window's menus, in order: "File" with "About Kestrova...", "Insert
// Disk Image...", "Recent Disk Images", "Mount Floppy Disk", "Share
// Folder...", "Choose ROM...", "Debugger", "Quit Kestrova" (Ctrl+Q); "Edit" with "Paste as
// Keystrokes" (Ctrl+Shift+V); then "View"; then "Machine" with "Pause" (the
// Pause key), the "Speed" choices, "Sound" (on or off), the host side's
// "Volume", "Restart..." and "Interrupt"; then "Help" with "Keyboard",
// "Documentation" and "About Kestrova...".
std::vector<host_menu> mac_window_menus(int scale, int speed, bool sound = true, int volume = 100);
// The Machine menu's sound items (mac_window_sound.cpp).
std::vector<host_menu_item> sound_menu_items(bool sound, int volume);

// One of a submenu's choices, of which one is checked: its label, its
// message and the setting it stands for (a speed multiple, a volume in %).
struct menu_choice {
    const char *label;
    uint32_t code;
    int value;
};
// The submenu `title` of those choices, the one for `chosen` checked.
host_menu_item choice_submenu(const char *title, std::span<const menu_choice> choices, int chosen);

// The Help menu's texts.
std::string keyboard_help_text();
std::string documentation_help_text();

class MacWindow : public host_window, public front_end, public frame_window {
  public:
    bool cannot_open = false; // the display could not be used

    // front_end
    bool open() override;
    void show() override;
    void run_loop() override { run(); }
    void post_message(uint32_t code) override { host_window::post_message(code); }
    void frame_hook() override;
    bool quit_requested() override;
    void alert(const char *text) override { host_window::alert(text); }
    void close() override;
    void open_audio() override;
    void queue_samples(const int16_t *samples, int count) override;
    void pause_audio(bool paused) override;
    bool alerts_in_window() const override { return true; }
    void show_last_alert(const std::string &text) override;
    void show_start_failure(const std::string &text) override;
    void machine_restarted() override;

    // frame_window
    int remove_queued(uint32_t code) override { return host_window::remove_queued(code); }
    uint32_t modifiers() override { return host_window::modifiers(); }
    bool view_has_keyboard() override { return host_window::view_has_keyboard(); }
    void set_cursor(const uint8_t record[68]) override { host_window::set_cursor(record); }
    uint8_t *bitmap_bits() override { return host_window::bitmap_bits(); }
    void draw_block(int block) override { draw_bitmap_async(block * 8, 8); }

  protected:
    void message_received(uint32_t code) override;
    // The view's input reaches the machine only while there is one: not
    // under the alert of a start that could not go on, nor after the quit.
    void dispatch_mouse_up(int button) override {
        if (machine_up) view_mouse_up(button);
    }
    void mouse_down(int, int, int button) override {
        if (machine_up) view_mouse_down(*this, button);
    }
    void mouse_up(int, int, int button) override {
        if (machine_up) view_mouse_up(button);
    }
    void key_changed(int key, bool down) override;
    void focus_changed(bool) override {
        if (machine_up) update_input_delivery(*this);
    }
    void mouse_moved(int x, int y, int transit) override {
        if (machine_up) view_mouse_moved(*this, x, y, transit);
    }
    void file_dropped(const char *path) override;
    void file_chosen(uint32_t code, const char *path) override;

  private:
    void choose_scale(int s);
    void choose_speed(int multiple);
    // Moves the check mark to the choice for `chosen`.
    void check_choice(std::span<const menu_choice> choices, int chosen);
    void toggle_pause();
    void update_title();
    void offer_fitting_scales();
    void save_screenshot();
    void paste_as_keystrokes();
    void share_folder_chosen();
    void stop_pasting(const char *why);
    // mac_window_sound.cpp
    bool sound_message(uint32_t code);
    void start_audio();

    bool sound_on = true;
    int volume_percent = 100;
    bool audio_open = false;
    void insert_disk(const std::string &path);
    void remember_disk(const std::string &path);
    void show_recent_disks();
    void insert_recent_disk(size_t index);
    void check_rom(const std::string &path);
    void install_rom();

    const uint8_t *mac_screen = nullptr;
    bool machine_up = false;  // from show until the machine has stopped
    bool scroll_lock = false; // as the title last said
    int fitting_scale = 4;    // as the View menu last offered
    std::vector<std::string> recent_disks;
    std::vector<uint8_t> rom_image; // the ROM checked, until it is copied
    std::string rom_chosen_path;
};
