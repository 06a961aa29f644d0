// The window as its owner sees it: the posted codes and the alerts kept
// here, the drawing and the input handed to the kit module, which is loaded
// when the first window opens.
#include "platform/host_window.h"

#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

// Stands between the emulator's threads and a window kit made by a factory function. Calls from
// the owner go on to the kit when there is one; otherwise they do nothing, return a fallback value
// or report failure. Codes travel the other way: post_message queues them, the kit calls
// deliver_posted, and in a normal run that hands them to message_received. Alerts wait in a queue
// under alert_lock, which the kit reads through front_alert and shortens through dismiss_alert,
// while another thread that raised one sleeps on alert_done.
window_kit_maker chosen_maker = nullptr;

} // namespace

void use_window_kit(window_kit_maker maker) {
    chosen_maker = maker;
}

// A maker already chosen, by use_window_kit or an earlier load, is returned before any file is
// looked for. On failure the result is null, why holds the reason and chosen_maker stays unset, so
// the next open searches again.
window_kit_maker load_window_kit(std::string &why) {
    if (chosen_maker) return chosen_maker;
    // Beside the program in the build tree, in lib/kestrova when installed;
    // never a name the library path would look up.
    const std::string folder = executable_folder();
    std::string path = folder + "/" + window_kit_module_name;
    if (access(path.c_str(), R_OK) != 0) {
        // From /usr/bin this gives /usr/bin/../lib/kestrova/, which is /usr/lib/kestrova.
        path = folder + "/../lib/kestrova/" + window_kit_module_name;
        if (access(path.c_str(), R_OK) != 0) {
            why = std::string("the window kit ") + window_kit_module_name + " is neither in " +
                  folder + " nor in " + folder + "/../lib/kestrova";
            return nullptr;
        }
    }
    // RTLD_NOW resolves the module's functions here, so a missing one fails with a message instead
    // of ending the run at its first call.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *e = dlerror();
        why = e ? e : path + ": cannot be loaded";
        return nullptr;
    }
    // The module stays loaded until the process ends: SDL keeps threads and
    // handlers of its own.
    auto maker = reinterpret_cast<window_kit_maker>(dlsym(module, KESTROVA_WINDOW_KIT_ENTRY));
    if (!maker) {
        why = path + ": no " KESTROVA_WINDOW_KIT_ENTRY;
        return nullptr;
    }
    chosen_maker = maker;
    return maker;
}

host_window::host_window() = default;

host_window::~host_window() {
    close();
}

bool host_window::open(const char *title, int x, int y, int view_width, int view_height,
                       int bitmap_height, int scale, std::vector<host_menu> menus) {
    std::string why;
    const window_kit_maker maker = load_window_kit(why);
    if (!maker) {
        std::fprintf(stderr, "Cannot open the window: %s\n", why.c_str());
        return false;
    }
    kit.reset(maker(*this));
    loop_thread = std::this_thread::get_id();
    if (kit->open(title, x, y, view_width, view_height, bitmap_height, scale, std::move(menus)))
        return true;
    kit.reset();
    return false;
}

void host_window::show() {
    if (kit) kit->show();
}

void host_window::run() {
    if (kit) kit->run();
}

void host_window::quit() {
    if (kit) kit->quit();
}

// Waiting threads are let go before the kit closes, as they would otherwise wait on for a
// dismissal. The kit object stays, and the destructor calls this again, so kit->close has to bear
// a second call.
void host_window::close() {
    release_alerts();
    if (kit) kit->close();
}

// The code is queued before the wake, so the woken loop finds it. Without a kit it simply stays
// queued.
void host_window::post_message(uint32_t code) {
    messages.post(code);
    if (kit) kit->wake();
}

void host_window::post_code(uint32_t code) {
    post_message(code);
}

int host_window::remove_queued(uint32_t code) {
    return messages.remove_all(code);
}

void host_window::deliver_posted() {
    uint32_t code;
    if (closing) {
        // The machine has stopped: only the close box counts now.
        while (messages.try_take(code))
            if (code == window_close_code) kit->quit();
        std::lock_guard<std::mutex> hold(alert_lock);
        if (alerts.empty()) kit->quit();
        return;
    }
    // running() is asked before each take, so when a hook quits the loop, the codes behind it stay
    // in the queue.
    while (kit->running() && messages.try_take(code))
        message_received(code);
}

void host_window::show_last_alert(const std::string &text) {
    if (!kit) return;
    {
        std::lock_guard<std::mutex> hold(alert_lock);
        // Written straight into the queue, replacing whatever was there, because alert() ignores
        // its text once release_alerts has run.
        alerts.assign(1, text);
    }
    // What was posted before (the 68000 thread's own quit at its end) is
    // not the user's close box.
    uint32_t code;
    // With closing set, a window_close_code left here would make deliver_posted quit the kit
    // before the user had read the alert.
    while (messages.try_take(code)) {
    }
    closing = true;
    kit->run();
    closing = false;
}

uint8_t *host_window::bitmap_bits() {
    return kit ? kit->bitmap_bits() : nullptr;
}

void host_window::draw_bitmap_async(int top, int count) {
    if (kit) kit->draw_bitmap_async(top, count);
}

uint32_t host_window::modifiers() const {
    return kit ? kit->modifiers() : 0;
}

bool host_window::view_has_keyboard() {
    return kit && kit->view_has_keyboard();
}

std::string host_window::clipboard_text() {
    return kit ? kit->clipboard_text() : std::string();
}

// The comparison is by address, so a copy of host_arrow_cursor's bytes would go to the kit as an
// ordinary record.
void host_window::set_cursor(const uint8_t record[cursor_record_size]) {
    if (kit) kit->set_cursor(record == host_arrow_cursor ? nullptr : record);
}

int host_window::scale() const {
    return kit ? kit->scale() : 1;
}

void host_window::set_scale(int s) {
    if (kit) kit->set_scale(s);
}

bool host_window::full_screen() const {
    return kit && kit->full_screen();
}

void host_window::set_full_screen(bool on) {
    if (kit) kit->set_full_screen(on);
}

void host_window::show_in_title(const std::string &text, int seconds) {
    if (kit) kit->show_in_title(text, seconds);
}

void host_window::set_title(const std::string &text) {
    if (kit) kit->set_title(text);
}

void host_window::set_checked(uint32_t code, bool checked) {
    if (kit) kit->set_checked(code, checked);
}

bool host_window::open_audio_device(double in_rate, int frame_samples, std::string &why) {
    if (!kit) {
        why = "there is no window";
        return false;
    }
    return kit->open_audio(in_rate, frame_samples, why);
}

void host_window::queue_audio(const int16_t *samples, int count) {
    if (kit) kit->queue_audio(samples, count);
}

void host_window::pause_audio_device(bool paused) {
    if (kit) kit->pause_audio(paused);
}

void host_window::set_audio_volume(float volume) {
    if (kit) kit->set_audio_volume(volume);
}

void host_window::close_audio_device() {
    if (kit) kit->close_audio();
}

void host_window::ask_path(const std::string &title, const std::string &initial, uint32_t code) {
    if (kit) kit->ask_path(title, initial, code);
}

std::string host_window::prompt_answer() const {
    return kit ? kit->prompt_answer() : std::string();
}

void host_window::set_enabled(uint32_t code, bool enabled) {
    if (kit) kit->set_enabled(code, enabled);
}

void host_window::set_submenu(uint32_t code, std::vector<host_menu_item> items) {
    if (kit) kit->set_submenu(code, std::move(items));
}

void host_window::ask(const std::string &text, const std::string &yes_label, uint32_t yes_code) {
    if (kit) kit->ask(text, yes_label, yes_code);
}

void host_window::choose_file(const std::string &title, const std::string &folder, uint32_t code) {
    if (kit) kit->choose_file(title, folder, code);
}

int host_window::largest_fitting_scale() {
    return kit ? kit->largest_fitting_scale() : 4;
}

void host_window::alert(const char *text) {
    std::unique_lock<std::mutex> hold(alert_lock);
    if (alerts_released) return;
    alerts.emplace_back(text);
    // The ticket is the dismissal count at which this alert is gone. With 2 dismissed and 1 still
    // queued, the new one makes the size 2 and the ticket 4: two more dismissals end the wait.
    const uint64_t ticket = alerts_dismissed + alerts.size();
    if (std::this_thread::get_id() == loop_thread) return;
    // The loop draws the alert at its next frame.
    if (kit) kit->wake();
    alert_done.wait(hold, [&] { return alerts_dismissed >= ticket || alerts_released; });
}

// Clearing the queue does not raise alerts_dismissed, so the flag is what ends the waits. It is
// not lowered again here, and later calls of alert return at once.
void host_window::release_alerts() {
    std::lock_guard<std::mutex> hold(alert_lock);
    alerts_released = true;
    alerts.clear();
    alert_done.notify_all();
}

bool host_window::front_alert(std::string &text) {
    std::lock_guard<std::mutex> hold(alert_lock);
    if (alerts.empty()) return false;
    text = alerts.front();
    return true;
}

// The count rises only when an alert was really removed, or a waiter's ticket would come up early.
// All waiters are woken because each checks its own ticket.
void host_window::dismiss_alert() {
    std::lock_guard<std::mutex> hold(alert_lock);
    if (!alerts.empty()) {
        alerts.pop_front();
        alerts_dismissed++;
    }
    alert_done.notify_all();
}
