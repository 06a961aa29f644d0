// The Kestrova window: its menus, its messages, the About box and the Help
// menu, screenshots, disk images dropped or chosen, the ROM chosen in the
// window, the restart, and run_window, the start on a desktop.
#include "shell/mac_window.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr menu_choice speed_choices[] = {{"1x (Classic)", MSG_SPEED_1, 1},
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

bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The README as installed (share/doc/kestrova beside bin), else the one of
// the source tree this program was built from.
std::string readme_path() {
    const std::string installed = executable_folder() + "/../share/doc/kestrova/README.md";
    if (file_exists(installed)) {
        char resolved[4096];
        if (realpath(installed.c_str(), resolved)) return resolved;
        return installed;
    }
    return KESTROVA_SOURCE_README;
}

// Where a chooser starts: the folder the user started the program in.
std::string chooser_folder() {
    return start_folder.empty() ? "/" : start_folder;
}

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

uint32_t big_endian(const std::vector<uint8_t> &b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | b[at + size_t(i)];
    return v;
}

} // namespace

std::vector<host_menu> mac_window_menus(int scale, int speed, bool sound, int volume) {
    host_menu_item recent = {"Recent Disk Images", MSG_RECENT_DISKS};
    recent.submenu.push_back({"No disk images yet", 0, "", false, {}, false});
    host_menu file = {"File",
                      {{"About Kestrova...", MSG_ABOUT},
                       {"Insert Disk Image...", MSG_INSERT_DISK},
                       recent,
                       {"Mount Floppy Disk", MSG_MOUNT_FLOPPY},
                       {"Share Folder...", MSG_SHARE_FOLDER},
                       {"Choose ROM...", MSG_CHOOSE_ROM},
                       {"Debugger", MSG_DEBUGGER},
                       {"Quit Kestrova", MSG_QUIT, "Ctrl+Q"}}};
    host_menu edit = {"Edit", {{"Paste as Keystrokes", MSG_PASTE_KEYSTROKES, "Ctrl+Shift+V"}}};
    host_menu view = {"View", {}};
    for (int s = 1; s <= 4; s++)
        view.items.push_back({std::to_string(s) + "x", scale_codes[s - 1], "", s == scale});
    view.items.push_back({"", 0});
    view.items.push_back({"Full Screen", MSG_FULL_SCREEN, "F11"});
    view.items.push_back({"Save Screenshot", MSG_SCREENSHOT});
    host_menu machine = {
        "Machine", {{"Pause", MSG_PAUSE, "Pause"}, choice_submenu("Speed", speed_choices, speed)}};
    for (host_menu_item &item : sound_menu_items(sound, volume))
        machine.items.push_back(std::move(item));
    machine.items.push_back({"Restart...", MSG_RESTART_ASK});
    machine.items.push_back({"Interrupt", MSG_INTERRUPT});
    host_menu help = {"Help",
                      {{"Keyboard", MSG_HELP_KEYBOARD},
                       {"Documentation", MSG_HELP_README},
                       {"About Kestrova...", MSG_ABOUT}}};
    return {file, edit, view, machine, help};
}

std::string keyboard_help_text() {
    return "The keyboard reaches the Macintosh while the pointer is over its screen:\n"
           "  Alt                      Command\n"
           "  Windows (Super)          Option\n"
           "  Ctrl                     Control\n"
           "  the key left of 1, the key beside the left Shift: those of an ISO\n"
           "  Macintosh keyboard; every other key keeps its place.\n"
           "The window's own keys, which never reach the Macintosh:\n"
           "  Ctrl+Q                   Quit Kestrova\n"
           "  Ctrl+Shift+V             Paste as Keystrokes (Escape stops it)\n"
           "  F11                      Full Screen, and back\n"
           "  Pause                    Pause, and go on\n"
           "  Scroll Lock              freezes the picture (the machine runs on)\n"
           "Drop a disk image on the window to insert it.";
}

std::string documentation_help_text() {
    return "Kestrova's README (options, files, the window, the debugger):\n" + readme_path();
}

void show_about_box() {
    char text[1024];
    // No public address or licence has been published for the project: the
    // box says where its documentation is, and that no licence is given.
    std::snprintf(text, sizeof text,
                  "Kestrova V%d.%d, an emulator of the compact Macintosh, by the Kestrova "
                  "developers\nProject: Kestrova, documented in %s\nLicence: none stated yet",
                  KESTROVA_VERSION_MAJOR, KESTROVA_VERSION_MINOR, readme_path().c_str());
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
    if (cannot_open) return false;
    recent_disks = load_recent_disk_images();
    show_recent_disks();
    // A saved scale the display cannot hold is the largest one it can.
    offer_fitting_scales();
    if (scale > fitting_scale) {
        host_window::set_scale(fitting_scale);
        for (int i = 1; i <= 4; i++)
            set_checked(scale_codes[i - 1], i == fitting_scale);
    }
    return true;
}

void MacWindow::show() {
    mac_screen = xlate(mac_screen_address);
    machine_up = true;
    machine_restarted(); // what the menus offer for this machine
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

void MacWindow::show_start_failure(const std::string &text) {
    // No window to be had is no reason to start again without one: the
    // start has failed all the same.
    if (!open()) {
        cannot_open = false;
        return;
    }
    show_last_alert(text);
    close();
}

void MacWindow::show_last_alert(const std::string &text) {
    machine_up = false;
    host_window::show();
    host_window::show_last_alert(text);
}

void MacWindow::machine_restarted() {
    set_enabled(MSG_MOUNT_FLOPPY, floppy_drive_present());
    set_enabled(MSG_CHOOSE_ROM, running_diagnostics_rom());
    set_checked(MSG_PAUSE, paused());
    update_title();
}

void MacWindow::frame_hook() {
    handle_redraw(*this, mac_screen);
    // Scroll Lock's freeze is said in the title; the display the window is
    // on may change (moved to another one), and with it the scales offered.
    const bool locked = modifiers() & B_SCROLL_LOCK;
    if (locked != scroll_lock) {
        scroll_lock = locked;
        update_title();
    }
    if (second_count == 1) offer_fitting_scales();
}

void MacWindow::update_title() {
    std::string title = "Kestrova";
    if (paused()) title += " \u2014 paused";
    if (scroll_lock) title += " \u2014 picture frozen (Scroll Lock)";
    set_title(title);
}

void MacWindow::offer_fitting_scales() {
    const int fit = largest_fitting_scale();
    if (fit == fitting_scale) return;
    fitting_scale = fit;
    for (int i = 1; i <= 4; i++)
        set_enabled(scale_codes[i - 1], i <= fit);
}

void MacWindow::message_received(uint32_t code) {
    for (int s = 1; s <= 4; s++)
        if (code == scale_codes[s - 1]) return choose_scale(s);
    for (const menu_choice &c : speed_choices)
        if (code == c.code) return choose_speed(c.value);
    if (sound_message(code)) return;
    if (code >= MSG_RECENT_DISK_0 && code < MSG_RECENT_DISK_0 + recent_disk_images_kept)
        return insert_recent_disk(code - MSG_RECENT_DISK_0);
    switch (code) {
    case MSG_PAUSE: toggle_pause(); return;
    case MSG_ABOUT: show_about_box(); return;
    case MSG_HELP_KEYBOARD: alert(keyboard_help_text().c_str()); return;
    case MSG_HELP_README: alert(documentation_help_text().c_str()); return;
    case MSG_INSERT_DISK:
        choose_file("Insert Disk Image", chooser_folder(), MSG_DISK_CHOSEN);
        return;
    case MSG_CHOOSE_ROM:
        if (running_diagnostics_rom())
            choose_file("Choose ROM", chooser_folder(), MSG_ROM_CHOSEN);
        else
            alert("A ROM is already chosen: Choose ROM is for a start without one.");
        return;
    case MSG_ROM_INSTALL: install_rom(); return;
    case MSG_RESTART_ASK:
        ask("Restart the Macintosh? Whatever its programs have not saved is lost.", "Restart",
            MSG_RESTART);
        return;
    case MSG_INTERRUPT:
    case MSG_RESTART:
        handle_message(code);
        machine_restarted(); // the pause has ended
        return;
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
    if (s > fitting_scale) return; // greyed: the window would not fit
    if (full_screen()) {
        set_full_screen(false);
        set_checked(MSG_FULL_SCREEN, false);
    }
    set_scale(s);
    for (int i = 1; i <= 4; i++)
        set_checked(scale_codes[i - 1], i == s);
    if (!save_window_scale(s)) show_in_title("the scale could not be saved", 4);
}

host_menu_item choice_submenu(const char *title, std::span<const menu_choice> choices, int chosen) {
    host_menu_item item = {title, 0};
    for (const menu_choice &c : choices)
        item.submenu.push_back({c.label, c.code, "", c.value == chosen});
    return item;
}

void MacWindow::check_choice(std::span<const menu_choice> choices, int chosen) {
    for (const menu_choice &c : choices)
        set_checked(c.code, c.value == chosen);
}

void MacWindow::choose_speed(int multiple) {
    set_speed(multiple);
    check_choice(speed_choices, multiple);
    if (!save_speed_setting(multiple)) show_in_title("the speed could not be saved", 4);
}

void MacWindow::toggle_pause() {
    const bool on = !paused();
    set_paused(on);
    set_checked(MSG_PAUSE, on);
    update_title();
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
    if (!machine_up) return;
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
    // A path pasted from a file manager may come quoted, or as a file: URI.
    std::string path = prompt_answer();
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    if (path.size() >= 2 && (path[0] == '\'' || path[0] == '"') && path.back() == path[0])
        path = path.substr(1, path.size() - 2);
    if (path.rfind("file://", 0) == 0 && path.find('%') == std::string::npos) path = path.substr(7);
    if (path.rfind("~/", 0) == 0 && std::getenv("HOME"))
        path = std::getenv("HOME") + path.substr(1);
    if (path.empty()) return;
    if (const char *why = share_host_folder(path.c_str())) return alert(why);
    if (!save_shared_folder_setting(path)) show_in_title("the shared folder could not be saved", 4);
    show_in_title("sharing " + path + " (eject the disk to bring the changes back)", 6);
}

void MacWindow::file_dropped(const char *path) {
    insert_disk(path);
}

void MacWindow::file_chosen(uint32_t code, const char *path) {
    if (code == MSG_DISK_CHOSEN) insert_disk(path);
    if (code == MSG_ROM_CHOSEN) check_rom(path);
}

// A drop, the chooser and the recent list all insert alike. The reason
// names the file where that helps. A quit that began during the unpacking
// stopped it: the window is going, and says nothing.
void MacWindow::insert_disk(const std::string &path) {
    if (const char *why = insert_disk_image(path.c_str())) {
        if (!quit_begun) alert(why);
        return;
    }
    remember_disk(path);
}

void MacWindow::remember_disk(const std::string &path) {
    char absolute[4096];
    const std::string kept = realpath(path.c_str(), absolute) ? absolute : path;
    recent_disks.erase(std::remove(recent_disks.begin(), recent_disks.end(), kept),
                       recent_disks.end());
    recent_disks.insert(recent_disks.begin(), kept);
    if (recent_disks.size() > recent_disk_images_kept) recent_disks.resize(recent_disk_images_kept);
    if (!save_recent_disk_images(recent_disks))
        show_in_title("the recent disk images could not be saved", 4);
    show_recent_disks();
}

void MacWindow::show_recent_disks() {
    std::vector<host_menu_item> items;
    for (size_t i = 0; i < recent_disks.size(); i++)
        // After "##" the label is only the item's identity: two items may
        // show the same name.
        items.push_back(
            {recent_disks[i] + "##recent" + std::to_string(i), MSG_RECENT_DISK_0 + uint32_t(i)});
    if (items.empty()) items.push_back({"No disk images yet", 0, "", false, {}, false});
    set_submenu(MSG_RECENT_DISKS, items);
}

void MacWindow::insert_recent_disk(size_t index) {
    if (index >= recent_disks.size()) return;
    const std::string path = recent_disks[index];
    if (!file_exists(path)) {
        recent_disks.erase(recent_disks.begin() + long(index));
        save_recent_disk_images(recent_disks);
        show_recent_disks();
        alert((path + " is not there any more; it is taken off the list.").c_str());
        return;
    }
    insert_disk(path);
}

// A file for the ROM, checked as -r would: the header's checksum and
// version words are shown before it is copied.
void MacWindow::check_rom(const std::string &path) {
    std::string why;
    if (!read_rom_candidate(path.c_str(), rom_image, why)) {
        rom_image.clear();
        alert(why.c_str());
        return;
    }
    rom_chosen_path = path;
    const std::string folder = user_data_folder();
    if (folder.empty()) {
        alert("There is no data folder to copy the ROM into (no home folder?).");
        return;
    }
    const std::string target = folder + "/ClassicROM";
    std::string text = path + ": checksum " + hex(big_endian(rom_image, 0, 4), 8) + ", version " +
                       hex(big_endian(rom_image, 8, 2), 4) + " " +
                       hex(big_endian(rom_image, 10, 2), 4) + ".\n";
    if (file_exists(target))
        text += "Replace the ClassicROM already in " + folder +
                " with it, and restart the Macintosh on it?";
    else
        text += "Copy it into " + folder + " as ClassicROM, and restart the Macintosh on it?";
    ask(text, file_exists(target) ? "Replace and Restart" : "Copy and Restart", MSG_ROM_INSTALL);
}

void MacWindow::install_rom() {
    if (rom_image.size() != rom_size) return;
    const std::string folder = user_data_folder();
    const std::string target = folder + "/ClassicROM";
    if (folder.empty() || !replace_file(target.c_str(), rom_image.data(), rom_image.size())) {
        alert(("Cannot write " + target + ": " + std::strerror(errno) + ".").c_str());
        return;
    }
    rom_image.clear();
    // The restart chooses again, and finds it.
    handle_message(MSG_RESTART);
    machine_restarted();
    show_in_title("the Macintosh runs on " + rom_chosen_path, 5);
}

int run_window() {
    MacWindow window;
    const int status = run_emulator(window);
    return window.cannot_open ? window_unavailable : status;
}
