// The Kestrova window: its menus, its messages, the About box, screenshots
// and dropped disk images, and run_window, the start on a desktop.
#include "shell/mac_window.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "disk/drivers.h"
#include "macservices/host_input.h"
#include "memory/mac_screen.h"
#include "memory/memory.h"
#include "platform/platform.h"
#include "shell/emulator.h"
#include "shell/screen_refresh.h"
#include "shell/speed.h"

std::string start_folder;

static_assert(window_close_code == MSG_QUIT, "the close box quits like the menu item");

namespace {

constexpr int screen_width = MAC_SCREEN_WIDTH, screen_height = MAC_SCREEN_HEIGHT;
constexpr uint32_t scale_codes[4] = {MSG_SCALE_1, MSG_SCALE_2, MSG_SCALE_3, MSG_SCALE_4};

struct speed_choice {
    const char *label;
    uint32_t code;
    int multiple;
};
constexpr speed_choice speed_choices[] = {{"1x (Classic)", MSG_SPEED_1, 1},
                                          {"2x", MSG_SPEED_2, 2},
                                          {"4x", MSG_SPEED_4, 4},
                                          {"8x", MSG_SPEED_8, 8},
                                          {"All Out", MSG_SPEED_ALL_OUT, speed_all_out}};

// A name with the date and time that no file has yet.
std::string screenshot_path() {
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    const std::string folder = start_folder.empty() ? "." : start_folder;
    std::string path = folder + "/Kestrova " + stamp + ".png";
    struct stat st;
    for (int n = 2; stat(path.c_str(), &st) == 0 && n < 100; n++)
        path = folder + "/Kestrova " + stamp + " " + std::to_string(n) + ".png";
    return path;
}

} // namespace

std::vector<host_menu> mac_window_menus(int scale, int speed, bool sound, int volume) {
    host_menu file = {"File",
                      {{"About Kestrova...", MSG_ABOUT},
                       {"Mount Floppy Disk", MSG_MOUNT_FLOPPY},
                       {"Share Folder...", MSG_SHARE_FOLDER},
                       {"Debugger", MSG_DEBUGGER},
                       {"Quit Kestrova", MSG_QUIT, "Ctrl+Q"}}};
    host_menu edit = {"Edit", {{"Paste as Keystrokes", MSG_PASTE_KEYSTROKES, "Ctrl+Shift+V"}}};
    host_menu view = {"View", {}};
    for (int s = 1; s <= 4; s++)
        view.items.push_back({std::to_string(s) + "x", scale_codes[s - 1], "", s == scale});
    view.items.push_back({"", 0});
    view.items.push_back({"Full Screen", MSG_FULL_SCREEN, "F11"});
    view.items.push_back({"Save Screenshot", MSG_SCREENSHOT});
    host_menu_item speeds = {"Speed", 0};
    for (const speed_choice &c : speed_choices)
        speeds.submenu.push_back({c.label, c.code, "", c.multiple == speed});
    host_menu machine = {"Machine", {{"Pause", MSG_PAUSE, "Pause"}, speeds}};
    for (host_menu_item &item : sound_menu_items(sound, volume))
        machine.items.push_back(std::move(item));
    return {file, edit, view, machine};
}

void show_about_box() {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Kestrova V%d.%d, an emulator of the compact Macintosh, by the Kestrova "
                  "developers\nContact: the Kestrova project's issue tracker",
                  KESTROVA_VERSION_MAJOR, KESTROVA_VERSION_MINOR);
    if (front_end *f = current_front_end())
        f->alert(text);
    else
        std::puts(text);
}

bool MacWindow::open() {
    const int scale = load_window_scale();
    // KESTROVA_SPEED, when given, holds over the saved choice.
    if (!std::getenv("KESTROVA_SPEED")) set_speed(load_speed_setting());
    sound_on = load_sound_setting();
    volume_percent = load_volume_setting();
    // The screen's 342 lines fit below the menu bar; the bitmap has two
    // lines more, as the screen is converted in blocks of 8 lines.
    cannot_open =
        !host_window::open("Kestrova", 80, 60, screen_width, screen_height, ::bitmap_height, scale,
                           mac_window_menus(scale, current_speed(), sound_on, volume_percent));
    return !cannot_open;
}

void MacWindow::show() {
    mac_screen = xlate(mac_screen_address);
    host_window::show();
    // The pointer counts as over the screen until it moves: the Macintosh's
    // cursor, invisible until its system sets one.
    set_cursor(host_cursor);
}

bool MacWindow::quit_requested() {
    // A thread waiting for an alert must be able to stop.
    release_alerts();
    return true;
}

void MacWindow::close() {
    host_window::close();
}

void MacWindow::message_received(uint32_t code) {
    for (int s = 1; s <= 4; s++)
        if (code == scale_codes[s - 1]) return choose_scale(s);
    for (const speed_choice &c : speed_choices)
        if (code == c.code) return choose_speed(c.multiple);
    if (sound_message(code)) return;
    switch (code) {
    case MSG_PAUSE: toggle_pause(); return;
    case MSG_ABOUT: show_about_box(); return;
    case MSG_FULL_SCREEN:
        set_full_screen(!full_screen());
        set_checked(MSG_FULL_SCREEN, full_screen());
        return;
    case MSG_SCREENSHOT: save_screenshot(); return;
    case MSG_PASTE_KEYSTROKES: paste_as_keystrokes(); return;
    case MSG_SHARE_FOLDER:
        ask_path("The host folder to share with the Macintosh as a disk:",
                 load_shared_folder_setting(), MSG_SHARE_CHOSEN);
        return;
    case MSG_SHARE_CHOSEN: share_folder_chosen(); return;
    default:
        if (!handle_message(code)) quit();
    }
}

void MacWindow::choose_scale(int s) {
    if (full_screen()) {
        set_full_screen(false);
        set_checked(MSG_FULL_SCREEN, false);
    }
    set_scale(s);
    for (int i = 1; i <= 4; i++)
        set_checked(scale_codes[i - 1], i == s);
    if (!save_window_scale(s)) show_in_title("the scale could not be saved", 4);
}

void MacWindow::choose_speed(int multiple) {
    set_speed(multiple);
    for (const speed_choice &c : speed_choices)
        set_checked(c.code, c.multiple == multiple);
    if (!save_speed_setting(multiple)) show_in_title("the speed could not be saved", 4);
}

void MacWindow::toggle_pause() {
    const bool on = !paused();
    set_paused(on);
    set_checked(MSG_PAUSE, on);
    set_title(on ? "Kestrova \u2014 paused" : "Kestrova");
}

void MacWindow::save_screenshot() {
    const std::string path = screenshot_path();
    std::string why;
    if (write_screen_dump(path, &why))
        show_in_title("saved " + path, 5);
    else
        alert(("Cannot write the screenshot " + path + ": " + why + ".").c_str());
}

// Escape stops a paste being typed; the other keys wait until it is done.
void MacWindow::key_changed(int key, bool down) {
    constexpr int escape_key = 0x01;
    if (typing() && key == escape_key) {
        if (down) stop_pasting("");
        return;
    }
    view_key(*this, key, down);
}

// The clipboard's text typed into the Macintosh as a US keyboard would, one
// character a tick by the frame work; chosen again while it types, it stops.
void MacWindow::paste_as_keystrokes() {
    if (typing()) return stop_pasting("; a new paste starts only when none is typing");
    if (!mac_system_running()) {
        alert("Nothing can be typed into the Macintosh before its system has started.");
        return;
    }
    int skipped = 0;
    begin_typing(clipboard_text(), skipped);
    if (characters_to_type() == 0 && skipped == 0) {
        alert("The clipboard holds no text to type.");
        return;
    }
    if (skipped > 0) {
        const std::string text =
            skipped == 1
                ? std::string("1 character of the clipboard has no key on the Macintosh "
                              "keyboard and is skipped.")
                : std::to_string(skipped) +
                      " characters of the clipboard have no key on the Macintosh keyboard and "
                      "are skipped.";
        alert(text.c_str());
    }
}

void MacWindow::stop_pasting(const char *why) {
    stop_typing();
    show_in_title("pasting stopped after " + std::to_string(characters_typed()) + " of " +
                      std::to_string(characters_to_type()) + " characters" + why,
                  5);
}

// The volume is built here, on the loop's thread; the next tick mounts it.
void MacWindow::share_folder_chosen() {
    std::string path = prompt_answer();
    if (path.rfind("~/", 0) == 0 && std::getenv("HOME"))
        path = std::getenv("HOME") + path.substr(1);
    if (path.empty()) return;
    if (const char *why = share_host_folder(path.c_str())) return alert(why);
    if (!save_shared_folder_setting(path)) show_in_title("the shared folder could not be saved", 4);
    show_in_title("sharing " + path + " (eject the disk to bring the changes back)", 6);
}

void MacWindow::file_dropped(const char *path) {
    // The reason names the file where that helps. A quit that began during
    // the unpacking stopped it: the window is going, and says nothing.
    if (const char *why = insert_disk_image(path); why && !quit_begun) alert(why);
}

int run_window() {
    MacWindow window;
    const int status = run_emulator(window);
    return window.cannot_open ? window_unavailable : status;
}
