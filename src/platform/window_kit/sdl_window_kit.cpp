// The window kit's loop, drawing and input over SDL2 and Dear ImGui (its SDL
// and SDL_Renderer back ends), built as the module the window loads. Posted
// codes wake the loop through one SDL user event at a time; the bitmap
// reaches the screen through a streaming texture that only changed lines are
// copied into.
#include "platform/audio_stream.h"
#include "platform/host_window.h"
#include "platform/window_kit.h"
#include "platform/window_kit/kit_desktop.h"
#include "platform/window_kit/portal_chooser.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "imgui.h"
#include "imgui_impl_sdl.h"
#include "imgui_impl_sdlrenderer.h"

namespace {

bool parse_shortcut(const std::string &s, bool &ctrl, bool &shift, SDL_Keycode &key) {
    ctrl = shift = false;
    key = SDLK_UNKNOWN;
    std::string rest = s;
    if (rest.rfind("Ctrl+", 0) == 0) {
        ctrl = true;
        rest = rest.substr(5);
    }
    if (rest.rfind("Shift+", 0) == 0) {
        shift = true;
        rest = rest.substr(6);
    }
    if (rest.size() == 1)
        key = SDL_Keycode(std::tolower(uint8_t(rest[0])));
    else if (rest.size() > 1) // "F11", "Pause"
        key = SDL_GetKeyFromName(rest.c_str());
    return key != SDLK_UNKNOWN;
}

// Every item of a menu, those of its submenus too.
template <class Item, class Visit> void for_each_item(std::vector<Item> &items, Visit visit) {
    for (Item &item : items) {
        visit(item);
        for_each_item(item.submenu, visit);
    }
}

// One entry of the chooser's list: a folder (shown with a slash) or a file.
struct chooser_entry {
    std::string name;
    bool folder;
};

// The folder's entries, folders first, each group by name; hidden ones (a
// leading dot) left out, as a desktop's chooser does.
std::vector<chooser_entry> list_folder(const std::string &folder) {
    namespace fs = std::filesystem;
    std::vector<chooser_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code kind_error;
        entries.push_back({name, it->is_directory(kind_error)});
    }
    std::sort(entries.begin(), entries.end(), [](const chooser_entry &a, const chooser_entry &b) {
        return a.folder != b.folder ? a.folder : a.name < b.name;
    });
    return entries;
}

// The menu bar's height at scale 1: one line of the font with its padding.
constexpr int base_font_pixels = 13;

} // namespace

class sdl_window_kit final : public window_kit {
  public:
    explicit sdl_window_kit(window_events &events) : events(events) {}
    ~sdl_window_kit() override { close(); }

    bool open(const char *title, int x, int y, int view_width, int view_height, int bitmap_height,
              int scale, std::vector<host_menu> menus) override;
    void show() override;
    void run() override;
    void quit() override { is_running = false; }
    bool running() const override { return is_running; }
    void close() override;
    void wake() override;
    uint8_t *bitmap_bits() override { return bits.data(); }
    void draw_bitmap_async(int top, int count) override;
    uint32_t modifiers() const override;
    bool view_has_keyboard() override;
    std::string clipboard_text() override;
    void set_cursor(const uint8_t *record) override;
    int scale() const override { return view_scale; }
    void set_scale(int s) override;
    bool full_screen() const override { return is_full_screen; }
    void set_full_screen(bool on) override;
    void show_in_title(const std::string &text, int seconds) override;
    void set_title(const std::string &text) override;
    void set_checked(uint32_t code, bool checked) override;
    bool open_audio(double in_rate, int frame_samples, std::string &why) override;
    void queue_audio(const int16_t *samples, int count) override;
    void pause_audio(bool paused) override;
    void set_audio_volume(float volume) override { audio_volume = volume; }
    void close_audio() override;
    void ask_path(const std::string &title, const std::string &initial, uint32_t code) override;
    std::string prompt_answer() const override { return answer; }
    void set_enabled(uint32_t code, bool enabled) override;
    void set_submenu(uint32_t code, std::vector<host_menu_item> items) override;
    void ask(const std::string &text, const std::string &yes_label, uint32_t yes_code) override;
    void choose_file(const std::string &title, const std::string &folder, uint32_t code) override;
    int largest_fitting_scale() override;

  private:
    void handle_event(const SDL_Event &e);
    void handle_key(const SDL_Event &e);
    void handle_pointer(int window_x, int window_y);
    bool take_shortcut(const SDL_Event &e);
    bool alert_up();
    void render();
    void draw_menu_bar();
    void draw_menu_items(const std::vector<host_menu_item> &items);
    void draw_alert();
    void draw_prompt();
    void draw_question();
    void draw_chooser();
    void enter_folder(const std::string &folder);
    void take_chooser_name();
    bool dialog_up() const { return question.up || chooser.up; }
    void recheck_pointer_when_uncovered();
    void keep_windowed_place();
    int bar_height(int scale) const { return scale * menu_height; }
    int shown_bar_height() const { return is_full_screen ? 0 : bar_height(view_scale); }
    void use_font_for(int scale);
    void put_title(const std::string &text);
    void resize_for_scale();
    void set_icon();
    view_rect current_view() const;
    void refresh_cursor();

    window_events &events;
    // The path prompt: open, its title, the text being typed, the code its
    // OK posts, and the last answer.
    bool prompt_open = false;
    std::string prompt_title, answer;
    char prompt_text[1024] = {};
    uint32_t prompt_code = 0;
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
    // Full screen made by the kit, where the desktop does not make it: the
    // window covers its display, and goes back to where it was.
    bool covering_display = false;
    int windowed_x = 0, windowed_y = 0;
    // After the window manager's full screen: until when the windowed place
    // is asked for again while the window is elsewhere (0: not).
    uint64_t replace_until_ms = 0, next_replace_ms = 0;
    int frame_width = 0, frame_height = 0; // a window manager's, around the window
    int menu_height = 0;                   // at scale 1
    // The menu bar's font at each scale, and the style it was made for.
    ImFont *fonts[4] = {};
    ImGuiStyle base_style;
    int font_scale = 1;
    // In full screen the bar shows only while the pointer is at the top.
    bool bar_shown_in_full_screen = false;
    std::vector<uint8_t> bits;
    bool dirty = true;
    int frames_to_render = 2;
    bool is_running = false;

    std::atomic<bool> wake_pending{false};
    uint32_t wake_event = 0;

    std::vector<bool> taken_keys; // scancodes whose press was a shortcut
    // Until the desktop says otherwise: a bare X server gives the focus to
    // the window under the pointer without saying so.
    bool has_focus = true;
    // As the view's users assume at the start: the first move outside it is
    // then an exit, which hands the pointer back to the host.
    bool pointer_in_view = true;
    bool pointer_covered = false; // a menu, alert or dialog lay over the view
    bool cursor_is_host = true;
    uint8_t cursor_record[cursor_record_size] = {};

    std::string title_text;
    uint64_t title_until_ms = 0;

    SDL_AudioDeviceID audio_device = 0;
    audio_stream audio; // under the device's lock
    float audio_volume = 1;
    static void audio_callback(void *self, Uint8 *stream, int bytes);
    // The question up (ask), with Return or Escape taken for its buttons.
    struct {
        bool up = false, yes_pending = false, cancel_pending = false;
        std::string text, yes_label;
        uint32_t yes_code = 0;
    } question;
    // The file chooser up (choose_file).
    struct {
        bool up = false, opening = false, take_pending = false, cancel_pending = false;
        std::string title, folder, error;
        uint32_t code = 0;
        std::vector<chooser_entry> entries;
        int selected = -1;
        char name[1024] = {};
    } chooser;
    // The desktop's chooser, asked first; ours if it is not to be had.
    portal_chooser portal;
    std::string portal_title, portal_folder;
    void open_own_chooser(const std::string &title, const std::string &folder, uint32_t code);
    void poll_portal();
};

// The device's own rate, whatever the machine's: the stream resamples. A
// period of 512 samples (10.7 ms at 48 kHz) keeps the device's own part of
// the latency small.
constexpr int audio_device_rate = 48000;
constexpr int audio_device_period = 512;

bool sdl_window_kit::open_audio(double in_rate, int frame_samples, std::string &why) {
    if (audio_device) return true;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = SDL_GetError();
        return false;
    }
    SDL_AudioSpec want = {}, have = {};
    want.freq = audio_device_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = audio_device_period;
    want.callback = audio_callback;
    want.userdata = this;
    // SDL converts the format and the channels; the rate is the stream's.
    audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!audio_device) {
        why = SDL_GetError();
        return false;
    }
    audio.start(in_rate, have.freq, frame_samples);
    SDL_PauseAudioDevice(audio_device, 0);
    return true;
}

void sdl_window_kit::audio_callback(void *self, Uint8 *stream, int bytes) {
    auto *kit = static_cast<sdl_window_kit *>(self);
    kit->audio.pull(reinterpret_cast<int16_t *>(stream), bytes / 2);
}

void sdl_window_kit::queue_audio(const int16_t *samples, int count) {
    if (!audio_device) return;
    SDL_LockAudioDevice(audio_device);
    audio.push_frame(samples, count, audio_volume);
    SDL_UnlockAudioDevice(audio_device);
}

void sdl_window_kit::pause_audio(bool paused) {
    if (!audio_device) return;
    // What is queued belongs to the moment before: a resume starts afresh.
    SDL_LockAudioDevice(audio_device);
    audio.clear();
    SDL_UnlockAudioDevice(audio_device);
    SDL_PauseAudioDevice(audio_device, paused ? 1 : 0);
}

void sdl_window_kit::close_audio() {
    if (!audio_device) return;
    SDL_CloseAudioDevice(audio_device);
    audio_device = 0;
}

bool sdl_window_kit::open(const char *window_title, int x, int y, int width, int height,
                          int bitmap_lines, int scale, std::vector<host_menu> window_menus) {
    // The emulator takes its stop signals itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "Cannot open the window: %s\n", SDL_GetError());
        return false;
    }
    // When no display answers SDL falls back to drawing nowhere; unless the
    // user chose that driver, there is no window to be had.
    const char *driver = SDL_GetCurrentVideoDriver();
    const bool nowhere =
        driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (nowhere && !std::getenv("SDL_VIDEODRIVER")) {
        std::fputs("Cannot open the window: no display answers.\n", stderr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    title = window_title;
    menus = std::move(window_menus);
    view_width = width;
    view_height = height;
    bitmap_height = bitmap_lines;
    view_scale = std::clamp(scale, 1, 4);
    bits.assign(size_t(width) * size_t(bitmap_lines), 0xFF);
    taken_keys.assign(SDL_NUM_SCANCODES, false);
    wake_event = SDL_RegisterEvents(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // no state kept but the scale
    // The cursor is the Macintosh's over its screen, the host's elsewhere:
    // Dear ImGui must not set its own at each frame.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGui::StyleColorsLight();
    base_style = ImGui::GetStyle();
    // The menu bar's font grows with the view, so that it keeps its size
    // against the Macintosh's screen: one font per whole scale, all in the
    // atlas from the start. The bar's height: one line with its padding.
    for (int f = 0; f < 4; f++) {
        ImFontConfig font;
        font.SizePixels = float(base_font_pixels * (f + 1));
        fonts[f] = ImGui::GetIO().Fonts->AddFontDefault(&font);
    }
    menu_height = int(base_font_pixels + 2 * base_style.FramePadding.y);

    window = SDL_CreateWindow(title.c_str(), x, y, width * view_scale,
                              bar_height(view_scale) + height * view_scale, SDL_WINDOW_HIDDEN);
    if (window) renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    width, bitmap_lines);
    if (!texture) {
        std::fprintf(stderr, "Cannot open the window: %s\n", SDL_GetError());
        close();
        return false;
    }
    set_icon();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    imgui_ready = true;
    use_font_for(view_scale);
    put_title(title);
    draw_bitmap_async(0, bitmap_lines);
    return true;
}

void sdl_window_kit::set_icon() {
    uint32_t pixels[window_icon_size * window_icon_size];
    window_icon_pixels(pixels);
    SDL_Surface *icon =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, window_icon_size, window_icon_size, 32,
                                           window_icon_size * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return; // the desktop's own icon for the program then
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

void sdl_window_kit::show() {
    if (window) SDL_ShowWindow(window);
}

void sdl_window_kit::close() {
    close_audio();
    if (imgui_ready) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        imgui_ready = false;
    } else if (ImGui::GetCurrentContext()) {
        ImGui::DestroyContext();
    }
    if (cursor) SDL_FreeCursor(cursor);
    cursor = nullptr;
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    // No SDL_Quit: it would unload the X libraries SDL opened itself, and a
    // leak checker would then blame their lifetime allocations on unknown
    // code. The process ends right after this.
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
}

void sdl_window_kit::wake() {
    // One wake-up in SDL's queue at a time, however fast codes are posted.
    if (!wake_pending.exchange(true)) {
        SDL_Event e = {};
        e.type = wake_event;
        SDL_PushEvent(&e);
    }
}

void sdl_window_kit::run() {
    is_running = true;
    while (is_running) {
        SDL_Event e;
        bool had_events = false;
        if (SDL_WaitEventTimeout(&e, 20)) {
            do {
                had_events = had_events || e.type != wake_event;
                handle_event(e);
            } while (SDL_PollEvent(&e));
        }
        wake_pending = false;
        events.deliver_posted();
        if (!is_running) break;
        poll_portal();
        keep_windowed_place();
        // Dear ImGui settles over a few frames after input (a menu's popup is
        // measured before it shows), and keeps drawing while a menu is open.
        if (had_events || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId))
            frames_to_render = 3;
        if (title_until_ms && SDL_GetTicks64() >= title_until_ms) {
            title_until_ms = 0;
            put_title(title);
        }
        if (dirty || frames_to_render > 0 || alert_up() || dialog_up()) render();
        recheck_pointer_when_uncovered();
    }
}

// A menu, alert or dialog over the view takes the pointer from it; when it
// closes (a click beside it, Return) the pointer may rest over the view with
// no motion to say so, and the view would wait for the next move.
void sdl_window_kit::recheck_pointer_when_uncovered() {
    const bool covered =
        ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) || dialog_up() || alert_up();
    if (pointer_covered && !covered && window && SDL_GetMouseFocus() == window) {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        handle_pointer(x, y);
    }
    pointer_covered = covered;
}

void sdl_window_kit::handle_event(const SDL_Event &e) {
    if (e.type == wake_event) return;
    ImGui_ImplSDL2_ProcessEvent(&e);
    switch (e.type) {
    case SDL_QUIT: events.post_code(window_close_code); break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
            e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            has_focus = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            events.focus_changed(has_focus);
        }
        if (e.window.event == SDL_WINDOWEVENT_LEAVE && pointer_in_view) {
            pointer_in_view = false;
            events.mouse_moved(0, 0, B_EXITED_VIEW);
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) events.post_code(window_close_code);
        // Full screen takes effect when the desktop says so: the cursor
        // follows the new scale.
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) refresh_cursor();
        dirty = true;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: handle_key(e); break;
    case SDL_MOUSEMOTION: handle_pointer(e.motion.x, e.motion.y); break;
    // Every button: the Macintosh has one, and any of the host's is it.
    case SDL_MOUSEBUTTONDOWN:
        handle_pointer(e.button.x, e.button.y);
        if (pointer_in_view) {
            const view_rect v = current_view();
            const int s = std::max(1, v.width / view_width);
            events.mouse_down((e.button.x - v.x) / s, (e.button.y - v.y) / s, e.button.button);
        }
        break;
    case SDL_MOUSEBUTTONUP:
        events.dispatch_mouse_up(e.button.button);
        if (pointer_in_view) {
            const view_rect v = current_view();
            const int s = std::max(1, v.width / view_width);
            events.mouse_up((e.button.x - v.x) / s, (e.button.y - v.y) / s, e.button.button);
        }
        break;
    case SDL_DROPFILE:
        if (e.drop.file) {
            events.file_dropped(e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    default: break;
    }
}

void sdl_window_kit::handle_key(const SDL_Event &e) {
    const SDL_Scancode sc = e.key.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
    if (e.type == SDL_KEYDOWN) {
        if (take_shortcut(e)) {
            taken_keys[sc] = true;
            return;
        }
        const bool alert_shown = alert_up();
        const bool enter = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER;
        // Return or Escape is the alert's button, or a question's or the
        // chooser's. (Taken here, not through Dear ImGui, which misses a key
        // that goes down and up between two of its frames.) The alert is on
        // top of them.
        if (!e.key.repeat && (enter || sc == SDL_SCANCODE_ESCAPE)) {
            if (alert_shown) {
                events.dismiss_alert();
            } else if (question.up) {
                (enter ? question.yes_pending : question.cancel_pending) = true;
            } else if (chooser.up) {
                (enter ? chooser.take_pending : chooser.cancel_pending) = true;
            }
            dirty = true;
        }
        // An open menu, an alert or a dialog has the keyboard. A held key's
        // repeats are no transitions: the Macintosh repeats keys itself.
        if (alert_shown || dialog_up() || ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId))
            return;
        if (taken_keys[sc] || e.key.repeat) return;
        const int k = host_key_code(sc);
        if (k >= 0) events.key_changed(k, true);
    } else {
        const bool was_shortcut = taken_keys[sc];
        taken_keys[sc] = false;
        const int k = host_key_code(sc);
        if (k >= 0 && !was_shortcut) events.key_changed(k, false);
    }
}

bool sdl_window_kit::take_shortcut(const SDL_Event &e) {
    const bool ctrl = e.key.keysym.mod & KMOD_CTRL;
    const bool shift = e.key.keysym.mod & KMOD_SHIFT;
    bool taken = false;
    for (host_menu &m : menus)
        for_each_item(m.items, [&](const host_menu_item &item) {
            bool item_ctrl, item_shift;
            SDL_Keycode key;
            if (taken || item.shortcut.empty() ||
                !parse_shortcut(item.shortcut, item_ctrl, item_shift, key))
                return;
            // Shift counts only where the shortcut asks for it: Ctrl+Q quits
            // with Shift down too.
            if (key != e.key.keysym.sym || item_ctrl != ctrl || (item_shift && !shift)) return;
            if (!e.key.repeat) events.post_code(item.code);
            taken = true;
        });
    return taken;
}

void sdl_window_kit::handle_pointer(int wx, int wy) {
    const view_rect v = current_view();
    // An open menu or alert lies over the view and has the pointer. (Dear
    // ImGui's own hover state is a frame old; this one is not.)
    const bool covered = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) || dialog_up();
    // In full screen the bar comes down when the pointer touches the top
    // edge, and goes once it leaves the bar (and no menu is open).
    if (is_full_screen) {
        const bool was = bar_shown_in_full_screen;
        if (wy <= 0)
            bar_shown_in_full_screen = true;
        else if (wy >= bar_height(font_scale) &&
                 !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId))
            bar_shown_in_full_screen = false;
        if (was != bar_shown_in_full_screen) dirty = true;
    }
    const bool inside =
        !covered && wx >= v.x && wy >= v.y && wx < v.x + v.width && wy < v.y + v.height;
    const int s = std::max(1, v.width / view_width);
    const int x = (wx - v.x) / s, y = (wy - v.y) / s;
    const int transit = inside ? (pointer_in_view ? B_INSIDE_VIEW : B_ENTERED_VIEW)
                               : (pointer_in_view ? B_EXITED_VIEW : B_OUTSIDE_VIEW);
    pointer_in_view = inside;
    events.mouse_moved(x, y, transit);
}

view_rect sdl_window_kit::current_view() const {
    int w = view_width * view_scale, h = bar_height(view_scale) + view_height * view_scale;
    if (window) SDL_GetWindowSize(window, &w, &h);
    return layout_view(w, h, shown_bar_height(), view_width, view_height, view_scale,
                       is_full_screen);
}

void sdl_window_kit::draw_bitmap_async(int top, int count) {
    top = std::clamp(top, 0, bitmap_height);
    count = std::clamp(count, 0, bitmap_height - top);
    if (!texture || count == 0) return;
    const SDL_Rect r = {0, top, view_width, count};
    void *pixels;
    int pitch;
    if (SDL_LockTexture(texture, &r, &pixels, &pitch) != 0) return;
    for (int y = 0; y < count; y++) {
        const uint8_t *s = &bits[size_t(top + y) * size_t(view_width)];
        auto *d = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + y * pitch);
        // 0x00 black, 0xFF white, and the greys between.
        for (int x = 0; x < view_width; x++)
            d[x] = 0xFF000000u | uint32_t(s[x]) * 0x010101u;
    }
    SDL_UnlockTexture(texture);
    dirty = true;
}

uint32_t sdl_window_kit::modifiers() const {
    return (SDL_GetModState() & KMOD_SCROLL) ? B_SCROLL_LOCK : 0;
}

bool sdl_window_kit::view_has_keyboard() {
    return has_focus && !alert_up() && !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId);
}

std::string sdl_window_kit::clipboard_text() {
    if (!SDL_HasClipboardText()) return {};
    char *text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

void sdl_window_kit::set_cursor(const uint8_t *record) {
    cursor_is_host = record == nullptr;
    if (!cursor_is_host) std::memcpy(cursor_record, record, cursor_record_size);
    refresh_cursor();
}

void sdl_window_kit::refresh_cursor() {
    if (!window) return;
    if (cursor_is_host) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        return;
    }
    // Drawn at the view's scale, so that it keeps its size against the screen.
    const view_rect v = current_view();
    const int s = std::max(1, v.width / view_width);
    uint32_t argb[256];
    cursor_pixels(cursor_record, argb);
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormat(0, 16 * s, 16 * s, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return;
    for (int y = 0; y < 16 * s; y++) {
        auto *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(surface->pixels) +
                                                 y * surface->pitch);
        for (int x = 0; x < 16 * s; x++)
            row[x] = argb[(y / s) * 16 + x / s];
    }
    // The hot spot comes from the Macintosh's memory: kept inside the image.
    const int hot_y = std::min<int>(cursor_record[2], 15) * s;
    const int hot_x = std::min<int>(cursor_record[3], 15) * s;
    SDL_Cursor *made = SDL_CreateColorCursor(surface, hot_x, hot_y);
    SDL_FreeSurface(surface);
    if (!made) return;
    SDL_SetCursor(made);
    if (cursor) SDL_FreeCursor(cursor);
    cursor = made;
}

bool sdl_window_kit::alert_up() {
    std::string text;
    return events.front_alert(text);
}

void sdl_window_kit::set_scale(int s) {
    view_scale = std::clamp(s, 1, 4);
    resize_for_scale();
}

void sdl_window_kit::set_full_screen(bool on) {
    if (!window || on == is_full_screen) return;
    is_full_screen = on;
    bar_shown_in_full_screen = false;
    if (on && !desktop_takes_full_screen(window)) {
        // With no window manager SDL would only believe the window covers
        // the display; it is sized to the display's bounds instead.
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds) == 0) {
            SDL_GetWindowPosition(window, &windowed_x, &windowed_y);
            covering_display = true;
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
            SDL_RaiseWindow(window);
        }
    } else if (on) {
        SDL_GetWindowPosition(window, &windowed_x, &windowed_y);
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (covering_display) {
        covering_display = false;
        SDL_SetWindowPosition(window, windowed_x, windowed_y);
    } else {
        SDL_SetWindowFullscreen(window, 0);
        // The resize below can reach a slow window manager before it has
        // given the window its place back, and carries the full-screen
        // place with it: the place is asked for again after it.
        resize_for_scale();
        SDL_SetWindowPosition(window, windowed_x, windowed_y);
        // A loaded manager may still answer with the place it had before
        // our request, the frame's offset added: asked again while it does.
        replace_until_ms = SDL_GetTicks64() + 5000;
        next_replace_ms = 0;
        return;
    }
    resize_for_scale();
}

void sdl_window_kit::keep_windowed_place() {
    if (!replace_until_ms || !window) return;
    const uint64_t now = SDL_GetTicks64();
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (is_full_screen || now >= replace_until_ms) {
        replace_until_ms = 0;
        return;
    }
    if (full || now < next_replace_ms || (x == windowed_x && y == windowed_y)) return;
    next_replace_ms = now + 250;
    SDL_SetWindowPosition(window, windowed_x, windowed_y);
}

void sdl_window_kit::resize_for_scale() {
    if (!window) return;
    if (!is_full_screen)
        SDL_SetWindowSize(window, view_width * view_scale,
                          bar_height(view_scale) + view_height * view_scale);
    refresh_cursor();
    dirty = true;
}

void sdl_window_kit::show_in_title(const std::string &text, int seconds) {
    if (!window) return;
    put_title(title + " - " + text);
    title_until_ms = SDL_GetTicks64() + uint64_t(seconds) * 1000;
}

void sdl_window_kit::set_title(const std::string &text) {
    title = text;
    if (window && !title_until_ms) put_title(title);
}

void sdl_window_kit::put_title(const std::string &text) {
    if (!window) return;
    SDL_SetWindowTitle(window, text.c_str());
    // SDL converts the title through the C library's locale, which a
    // program that never sets one leaves at "C": the UTF-8 names are
    // written here as they are.
    set_utf8_title(window, text.c_str());
}

void sdl_window_kit::use_font_for(int scale) {
    scale = std::clamp(scale, 1, 4);
    if (scale == font_scale && ImGui::GetIO().FontDefault) return;
    font_scale = scale;
    ImGui::GetIO().FontDefault = fonts[scale - 1];
    ImGui::GetStyle() = base_style;
    ImGui::GetStyle().ScaleAllSizes(float(scale));
}

void sdl_window_kit::set_checked(uint32_t code, bool checked) {
    for (host_menu &m : menus)
        for_each_item(m.items, [&](host_menu_item &item) {
            if (item.code == code && item.submenu.empty()) item.checked = checked;
        });
}

void sdl_window_kit::set_enabled(uint32_t code, bool enabled) {
    for (host_menu &m : menus)
        for_each_item(m.items, [&](host_menu_item &item) {
            if (item.code == code) item.enabled = enabled;
        });
    dirty = true;
}

void sdl_window_kit::set_submenu(uint32_t code, std::vector<host_menu_item> items) {
    // Not through for_each_item: the visit would walk the items it replaces.
    std::function<bool(std::vector<host_menu_item> &)> replace = [&](auto &list) {
        for (host_menu_item &item : list) {
            if (item.code == code) {
                item.submenu = items;
                return true;
            }
            if (replace(item.submenu)) return true;
        }
        return false;
    };
    for (host_menu &m : menus)
        if (replace(m.items)) break;
    dirty = true;
}

void sdl_window_kit::ask(const std::string &text, const std::string &yes_label, uint32_t yes_code) {
    question.up = true;
    question.yes_pending = question.cancel_pending = false;
    question.text = text;
    question.yes_label = yes_label;
    question.yes_code = yes_code;
    dirty = true;
}

void sdl_window_kit::choose_file(const std::string &chooser_title, const std::string &folder,
                                 uint32_t code) {
    // The portal's dialog sits over our window when it knows which one.
    std::string parent;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        char text[32];
        std::snprintf(text, sizeof text, "x11:%lx",
                      static_cast<unsigned long>(info.info.x11.window));
        parent = text;
    }
    if (portal.open(chooser_title, parent, code)) {
        portal_title = chooser_title;
        portal_folder = folder;
        return;
    }
    open_own_chooser(chooser_title, folder, code);
}

// The portal's answer, looked for at each turn of the loop; a portal that
// refuses the call leaves the choice to our own chooser.
void sdl_window_kit::poll_portal() {
    if (!portal.waiting()) return;
    std::string path;
    uint32_t code = 0;
    const int outcome = portal.poll(path, code);
    if (outcome > 0)
        events.file_chosen(code, path.c_str());
    else if (outcome < 0)
        open_own_chooser(portal_title, portal_folder, code);
}

void sdl_window_kit::open_own_chooser(const std::string &chooser_title, const std::string &folder,
                                      uint32_t code) {
    chooser.up = true;
    chooser.opening = true;
    chooser.take_pending = chooser.cancel_pending = false;
    chooser.title = chooser_title;
    chooser.code = code;
    chooser.name[0] = '\0';
    std::error_code error;
    enter_folder(std::filesystem::is_directory(folder, error) ? folder : std::string("/"));
    dirty = true;
}

void sdl_window_kit::enter_folder(const std::string &folder) {
    std::error_code error;
    std::filesystem::path p = std::filesystem::weakly_canonical(folder, error);
    chooser.folder = error ? folder : p.string();
    chooser.entries = list_folder(chooser.folder);
    chooser.selected = -1;
    chooser.error.clear();
}

// The name typed or picked: a folder is opened, a file is taken.
void sdl_window_kit::take_chooser_name() {
    namespace fs = std::filesystem;
    const std::string name = chooser.name;
    if (name.empty()) return;
    fs::path path = name[0] == '/' ? fs::path(name) : fs::path(chooser.folder) / name;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        enter_folder(path.string());
        chooser.name[0] = '\0';
        chooser.opening = true; // the name field takes the keyboard again
        return;
    }
    if (!fs::exists(path, error)) {
        chooser.error = "There is no " + path.string() + ".";
        return;
    }
    chooser.up = false;
    events.file_chosen(chooser.code, path.lexically_normal().string().c_str());
}

int sdl_window_kit::largest_fitting_scale() {
    if (!window) return 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &usable) != 0)
        return 4;
    // A window manager's frame (its title bar, the borders) needs room on
    // the display too. It is known once the manager has framed the window,
    // and is none in full screen: the last one seen in a window counts.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!is_full_screen && SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0) {
        frame_width = left + right;
        frame_height = top + bottom;
    }
    int s = 4;
    while (s > 1 && (view_width * s + frame_width > usable.w ||
                     frame_height + bar_height(s) + view_height * s > usable.h))
        s--;
    return s;
}

void sdl_window_kit::render() {
    const view_rect v = current_view();
    use_font_for(v.width / std::max(1, view_width));
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (!is_full_screen || bar_shown_in_full_screen) draw_menu_bar();
    draw_prompt();
    draw_chooser();
    draw_question();
    draw_alert();
    ImGui::Render();

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    const SDL_Rect source = {0, 0, view_width, view_height};
    const SDL_Rect target = {v.x, v.y, v.width, v.height};
    SDL_RenderCopy(renderer, texture, &source, &target);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
    dirty = false;
    if (frames_to_render > 0) frames_to_render--;
}

void sdl_window_kit::draw_menu_bar() {
    if (!ImGui::BeginMainMenuBar()) return;
    for (const host_menu &m : menus) {
        if (!ImGui::BeginMenu(m.title.c_str())) continue;
        draw_menu_items(m.items);
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void sdl_window_kit::draw_menu_items(const std::vector<host_menu_item> &items) {
    for (const host_menu_item &item : items) {
        if (item.label.empty()) {
            ImGui::Separator();
        } else if (!item.submenu.empty()) {
            if (!ImGui::BeginMenu(item.label.c_str(), item.enabled)) continue;
            draw_menu_items(item.submenu);
            ImGui::EndMenu();
        } else {
            const char *shortcut = item.shortcut.empty() ? nullptr : item.shortcut.c_str();
            if (ImGui::MenuItem(item.label.c_str(), shortcut, item.checked, item.enabled))
                events.post_code(item.code);
        }
    }
}

void sdl_window_kit::draw_alert() {
    std::string text;
    const bool up = events.front_alert(text);
    const bool open = ImGui::IsPopupOpen("##alert");
    if (!up && !open) return;
    if (up && !open) ImGui::OpenPopup("##alert");
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove;
    // Long texts (a path) wrap to the window's width.
    const float width = ImGui::GetMainViewport()->Size.x - 40;
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(width, FLT_MAX));
    if (!ImGui::BeginPopupModal("##alert", nullptr, flags)) return;
    if (!up) { // dismissed with a key, or released at quit
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::PushTextWrapPos(width - 2 * ImGui::GetStyle().WindowPadding.x);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("OK", ImVec2(80, 0))) {
        ImGui::CloseCurrentPopup();
        events.dismiss_alert();
    }
    ImGui::EndPopup();
}

void sdl_window_kit::ask_path(const std::string &title, const std::string &initial, uint32_t code) {
    prompt_open = true;
    prompt_title = title;
    std::snprintf(prompt_text, sizeof prompt_text, "%s", initial.c_str());
    prompt_code = code;
    frames_to_render = 3;
}

void sdl_window_kit::draw_prompt() {
    if (!prompt_open) return;
    if (!ImGui::IsPopupOpen("##prompt")) ImGui::OpenPopup("##prompt");
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const float width = ImGui::GetMainViewport()->Size.x - 40;
    ImGui::SetNextWindowSize(ImVec2(width, 0));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove;
    if (!ImGui::BeginPopupModal("##prompt", nullptr, flags)) return;
    ImGui::TextUnformatted(prompt_title.c_str());
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-1);
    const bool entered = ImGui::InputText("##path", prompt_text, sizeof prompt_text,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    const bool ok = ImGui::Button("OK", ImVec2(80, 0)) || entered;
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(80, 0)) ||
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    if (ok || cancel) {
        prompt_open = false;
        ImGui::CloseCurrentPopup();
        if (ok) {
            answer = prompt_text;
            events.post_code(prompt_code);
        }
    }
    ImGui::EndPopup();
}

void sdl_window_kit::draw_question() {
    const bool open = ImGui::IsPopupOpen("##question");
    if (!question.up) {
        if (!open) return;
    } else if (!open) {
        ImGui::OpenPopup("##question");
    }
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const float width = ImGui::GetMainViewport()->Size.x - 40;
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(width, FLT_MAX));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove;
    if (!ImGui::BeginPopupModal("##question", nullptr, flags)) return;
    if (!question.up) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::PushTextWrapPos(width - 2 * ImGui::GetStyle().WindowPadding.x);
    ImGui::TextUnformatted(question.text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    const float button = ImGui::GetFontSize() * 7;
    bool yes = ImGui::Button(question.yes_label.c_str(), ImVec2(button * 1.5f, 0));
    ImGui::SameLine();
    bool cancel = ImGui::Button("Cancel", ImVec2(button, 0));
    // An alert above the question keeps Return for itself.
    yes = yes || question.yes_pending;
    cancel = cancel || question.cancel_pending;
    question.yes_pending = question.cancel_pending = false;
    if (yes || cancel) {
        question.up = false;
        ImGui::CloseCurrentPopup();
        if (yes) events.post_code(question.yes_code);
    }
    ImGui::EndPopup();
}

void sdl_window_kit::draw_chooser() {
    const bool open = ImGui::IsPopupOpen("##chooser");
    if (!chooser.up) {
        if (!open) return;
    } else if (!open) {
        ImGui::OpenPopup("##chooser");
    }
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    const float em = ImGui::GetFontSize();
    const ImVec2 size(std::min(viewport->Size.x - 20, em * 44),
                      std::min(viewport->Size.y - 20, em * 26));
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize;
    if (!ImGui::BeginPopupModal("##chooser", nullptr, flags)) return;
    if (!chooser.up) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::TextUnformatted(chooser.title.c_str());
    ImGui::PushTextWrapPos(size.x - ImGui::GetStyle().WindowPadding.x);
    ImGui::TextDisabled("%s", chooser.folder.c_str());
    ImGui::PopTextWrapPos();
    const float below = ImGui::GetFrameHeightWithSpacing() * 3;
    std::string enter; // a folder double-clicked, entered after the list
    bool take = false;
    if (ImGui::BeginChild("##files", ImVec2(0, -below), true)) {
        if (ImGui::Selectable("../", false, ImGuiSelectableFlags_AllowDoubleClick) &&
            ImGui::IsMouseDoubleClicked(0))
            enter = chooser.folder + "/..";
        for (int i = 0; i < int(chooser.entries.size()); i++) {
            const chooser_entry &e = chooser.entries[size_t(i)];
            const std::string label = e.name + (e.folder ? "/" : "") + "##" + std::to_string(i);
            if (!ImGui::Selectable(label.c_str(), chooser.selected == i,
                                   ImGuiSelectableFlags_AllowDoubleClick))
                continue;
            chooser.selected = i;
            std::snprintf(chooser.name, sizeof chooser.name, "%s", e.name.c_str());
            if (ImGui::IsMouseDoubleClicked(0)) {
                if (e.folder)
                    enter = chooser.folder + "/" + e.name;
                else
                    take = true;
            }
        }
    }
    ImGui::EndChild();
    if (!chooser.error.empty())
        ImGui::TextColored(ImVec4(0.7f, 0, 0, 1), "%s", chooser.error.c_str());
    else
        ImGui::TextDisabled("A name in this folder, or a whole path.");
    ImGui::SetNextItemWidth(-1);
    if (chooser.opening) {
        ImGui::SetKeyboardFocusHere();
        chooser.opening = false;
    }
    ImGui::InputText("##name", chooser.name, sizeof chooser.name);
    const float button = em * 7;
    take = ImGui::Button("Open", ImVec2(button, 0)) || take || chooser.take_pending;
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(button, 0)) || chooser.cancel_pending;
    chooser.take_pending = chooser.cancel_pending = false;
    if (!enter.empty()) {
        enter_folder(enter);
        chooser.name[0] = '\0';
    } else if (cancel) {
        chooser.up = false;
    } else if (take) {
        take_chooser_name();
    }
    if (!chooser.up) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

extern "C" [[gnu::visibility("default")]] window_kit *
kestrova_new_window_kit(window_events &events) {
    return new sdl_window_kit(events);
}
