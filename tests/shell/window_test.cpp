// The window as a user meets it, on a private X server: its title, place and
// size at each scale and in full screen, its screen area pixel for pixel
// against the screen dump, every way of quitting, the menus, the keyboard,
// the pointer and the focus, and its icon; and what only shows under a
// window manager: the title the desktop shows, the manager's full screen,
// the scales that fit with its frame. Skipped when Xvfb is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <sstream>
#include <unistd.h>

#include "platform/host_window.h"
#include "roms/diag_screen.h"
#include "support/x_display.h"

namespace fs = std::filesystem;

namespace {

constexpr int screen_width = 512, screen_height = 342;
constexpr uint32_t black = 0x000000, white = 0xFFFFFF;

std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// What the speed check program leaves: the first long of the screen, after
// the PBM dump's 11-byte header; -1 without a dump.
double speedcheck_rate(const fs::path &dump_file) {
    const std::string dump = read_file(dump_file);
    if (dump.size() < 15) return -1;
    const auto *b = reinterpret_cast<const uint8_t *>(dump.data() + 11);
    return double(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

class Window : public ::testing::Test {
  protected:
    static x_display *x;
    fs::path work;
    int pid = -1;
    x_window_info win;

    static void SetUpTestSuite() { x = new x_display; }
    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }
    void SetUp() override {
        if (!x->ok()) GTEST_SKIP() << "window tests skipped: " << x->why_not();
        work = fs::temp_directory_path() /
               ("kestrova-window-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work / "config" / "kestrova");
    }
    void TearDown() override {
        if (pid > 0 && process_running(pid)) {
            kill(pid, SIGKILL);
            wait_process(pid, 5);
        }
        if (!work.empty() && !HasFailure()) fs::remove_all(work);
    }

    void set_saved_scale(int scale) {
        std::ofstream(work / "config" / "kestrova" / "settings") << "scale " << scale << "\n";
    }
    std::string saved_settings() { return read_file(work / "config" / "kestrova" / "settings"); }

    // Starts the emulator on the hello picture that stays up, and waits for
    // its window.
    void start() {
        launch(KESTROVA_HELLO_ROM);
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << "no window appeared\n"
                                                         << read_file(work / "output.txt");
    }
    void launch(const char *rom, std::vector<std::string> more_options = {},
                std::vector<std::string> more_env = {}) {
        // An absolute path: a relative one would take a PRAM beside the
        // program when the work folder has none yet.
        // Without a ROM (null) the diagnostics ROM runs for the lack of one.
        std::vector<std::string> argv = {KESTROVA_BINARY, "-p", (work / "PRAM").string()};
        if (rom) argv.insert(argv.begin() + 1, {"-r", rom});
        argv.insert(argv.end(), more_options.begin(), more_options.end());
        std::vector<std::string> env = {
            "DISPLAY=" + x->name(), "XDG_CONFIG_HOME=" + (work / "config").string(),
            "XDG_DATA_HOME=" + (work / "data").string(), "KESTROVA_SCREEN_DUMP=screen.pbm",
            "KESTROVA_HEADLESS=0",
            // Our own chooser, whatever session bus the tests run under.
            "KESTROVA_FILE_CHOOSER=own",
            // SDL's own drawing: exact pixels, no GL driver
            "SDL_RENDER_DRIVER=software", "LSAN_OPTIONS=suppressions=" KESTROVA_LSAN_SUPPRESSIONS};
        env.insert(env.end(), more_env.begin(), more_env.end());
        pid = start_process(argv, env, work.string(), (work / "output.txt").string());
    }
    int stop_status() { return wait_process(pid, 30); }

    // After a full-screen round trip: the picture now, then a quit by Ctrl+Q;
    // the pictures before, in and after full screen against the exit's dump.
    void quit_and_expect_pictures_match_dump(const std::vector<uint32_t> &before,
                                             const x_window_info &windowed,
                                             const std::vector<uint32_t> &full,
                                             const x_window_info &full_window, const view_rect &v);

    // The speed check's measured rate with these settings. A loaded host
    // can only hold the 68000 back, never speed it up past its pace: a
    // second slower than least is measured again, twice at most.
    double speedcheck_run(const char *settings, std::vector<std::string> env, double least) {
        double rate = -1;
        for (int attempt = 0; attempt < 3 && rate < least; attempt++) {
            std::ofstream(work / "config" / "kestrova" / "settings") << settings;
            fs::remove(work / "screen.pbm");
            launch(KESTROVA_SPEEDCHECK_ROM, {}, env);
            EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
            rate = speedcheck_rate(work / "screen.pbm");
            if (rate < 0) break; // no screen dump: nothing to measure again
        }
        return rate;
    }

    int menu_bar_height(int scale) const { return win.height - screen_height * scale; }

    // Where the view lies in the window as it is now: below a menu bar of
    // this height, in full screen as the window lays it out (the bar hidden
    // there until the pointer touches the top edge).
    view_rect view_now(bool full_screen, int /*bar*/) const {
        if (full_screen)
            return layout_view(win.width, win.height, 0, screen_width, screen_height, 1, true);
        const int scale = win.width / screen_width;
        return {0, win.height - screen_height * scale, screen_width * scale, screen_height * scale};
    }

    // Waits until the view shows a picture that no longer changes (the same
    // over three looks 200 ms apart: a loaded host can hold the 68000 still
    // for a moment mid-drawing) and has the hello program's black frame;
    // returns the last capture.
    std::vector<uint32_t> settled_capture(bool full_screen = false, int bar = 0) {
        std::vector<uint32_t> last;
        for (int tries = 0, same = 0; tries < 100; tries++, usleep(200 * 1000)) {
            x->window_info(win.id, win);
            std::vector<uint32_t> now = x->capture(win);
            const view_rect v = view_now(full_screen, bar);
            const bool framed = now.size() == size_t(win.width) * size_t(win.height) &&
                                now[size_t(v.y) * size_t(win.width) + size_t(v.x)] == black &&
                                now.back() == black;
            same = framed && now == last ? same + 1 : 0;
            if (same == 3) return now;
            last = std::move(now);
        }
        return last;
    }

    // Mac pixels from the screen dump the emulator wrote at its exit.
    std::vector<bool> dumped_screen() {
        const std::string dump = read_file(work / "screen.pbm");
        const std::string header = "P4\n512 342\n";
        std::vector<bool> black_pixels;
        if (dump.size() != header.size() + 64 * screen_height || dump.rfind(header, 0) != 0)
            return black_pixels;
        for (int y = 0; y < screen_height; y++)
            for (int x = 0; x < screen_width; x++)
                black_pixels.push_back(
                    (uint8_t(dump[header.size() + size_t(y * 64 + x / 8)]) >> (7 - x % 8)) & 1);
        return black_pixels;
    }

    // Opens a menu and chooses one of its items, at the places where Dear ImGui's default
    // layout puts them at scale 1: the titles' text 7 pixels a letter, 11
    // pixels in and 16 pixels between, the items 17 pixels apart below the
    // bar, and a separator (4 pixels) before "Full Screen". The bar and its
    // menus grow with the window's scale.
    enum { file_menu, edit_menu, view_menu, machine_menu, help_menu };
    static constexpr const char *menu_titles[] = {"File", "Edit", "View", "Machine", "Help"};
    // The first item's middle, below the bar, and the gap per separator.
    int scale_now() const { return std::max(1, win.width / screen_width); }
    int menu_title_x(int menu) const {
        int x = 11;
        for (int m = 0; m < menu; m++)
            x += 7 * int(std::strlen(menu_titles[m])) + 16;
        return x + 7 * int(std::strlen(menu_titles[menu])) / 2;
    }
    int menu_item_y(int menu, int item) const {
        const int separators = menu == view_menu && item >= 4 ? 1 : 0;
        return 33 + 17 * item + 4 * separators;
    }

    bool menu_title_highlighted(int title_x, int y = 2) {
        x->window_info(win.id, win);
        return title_highlighted_in(x->capture(win), title_x, y);
    }
    bool title_highlighted_in(const std::vector<uint32_t> &p, int title_x, int y) const {
        for (int dx = -6; dx <= 6; dx++) {
            const size_t at = size_t(y * win.width + title_x + dx);
            if (at >= p.size()) return false;
            const int r = int(p[at] >> 16), b = int(p[at] & 0xFF);
            if (b > r + 40) return true;
        }
        return false;
    }

    void click_menu(int menu, int item) {
        const int s = scale_now();
        const int title_x = s * menu_title_x(menu);
        x->xdotool({"mousemove", std::to_string(win.x + title_x), std::to_string(win.y + 9 * s),
                    "click", "1"});
        // An open menu's title is drawn highlighted (blue); on a loaded
        // machine that can take a while.
        for (int tries = 0; tries < 200 && !menu_title_highlighted(title_x, 2 * s); tries++)
            usleep(100 * 1000);
        usleep(100 * 1000);
        x->xdotool({"mousemove", std::to_string(win.x + title_x + 20 * s),
                    std::to_string(win.y + s * menu_item_y(menu, item)), "click", "1"});
    }

    // Which of View's four scales are offered: the menu opened, an item's
    // label is black where it is offered and grey where not; closed again.
    std::vector<bool> scales_offered() {
        const int s = scale_now();
        const int title_x = s * menu_title_x(view_menu);
        x->xdotool({"mousemove", std::to_string(win.x + title_x), std::to_string(win.y + 9 * s),
                    "click", "1"});
        for (int tries = 0; tries < 200 && !menu_title_highlighted(title_x, 2 * s); tries++)
            usleep(100 * 1000);
        usleep(100 * 1000);
        x->window_info(win.id, win);
        const std::vector<uint32_t> p = x->capture(win);
        // A click beside the menu closes it (and an item under the pointer
        // would be chosen: the pointer is away from them).
        x->xdotool({"mousemove", std::to_string(win.x + win.width - 20),
                    std::to_string(win.y + win.height - 20), "click", "1"});
        for (int tries = 0; tries < 200 && menu_title_highlighted(title_x, 2 * s); tries++)
            usleep(100 * 1000);
        // Not open (the click did not reach it): nothing to tell.
        if (!title_highlighted_in(p, title_x, 2 * s)) return {};
        const int left = title_x - s * 7 * 2; // where the title "View" begins
        std::vector<bool> offered;
        for (int item = 0; item < 4; item++) {
            const int middle = s * menu_item_y(view_menu, item);
            int dark = 0;
            for (int y = middle - 5 * s; y <= middle + 5 * s; y++)
                for (int px = std::max(0, left - 4 * s); px < left + 40 * s; px++) {
                    const size_t at = size_t(y) * size_t(win.width) + size_t(px);
                    if (px < win.width && at < p.size() && p[at] == black) dark++;
                }
            offered.push_back(dark > 0);
        }
        return offered;
    }

    // In full screen: waits until the menu bar is down (its pixels near the
    // top left are not black) or gone, as wanted.
    bool bar_becomes(bool want) {
        for (int tries = 0; tries < 200; tries++, usleep(100 * 1000)) {
            const std::vector<uint32_t> p = x->capture(win);
            const bool shown =
                p.size() > size_t(5 * win.width + 10) && p[size_t(5 * win.width + 10)] != black;
            if (shown == want) return true;
        }
        return false;
    }

    // Machine > Speed > the speed at this index ("1x (Classic)" .. "All
    // Out"): the submenu opens to the right of "Speed", its items level
    // with it and below, 17 pixels apart. "Speed" is drawn highlighted
    // while its submenu is open.
    void click_speed(int index) {
        click_menu(machine_menu, 1);
        for (int tries = 0; tries < 200 && !menu_title_highlighted(194, 50); tries++)
            usleep(100 * 1000);
        usleep(100 * 1000);
        x->xdotool({"mousemove", std::to_string(win.x + 294),
                    std::to_string(win.y + 50 + 17 * index), "click", "1"});
    }

    // Machine > Volume > the volume at this index ("100%" .. "25%"), as
    // for the speeds.
    void click_volume(int index) {
        click_menu(machine_menu, 3);
        for (int tries = 0; tries < 200 && !menu_title_highlighted(194, 84); tries++)
            usleep(100 * 1000);
        usleep(100 * 1000);
        x->xdotool({"mousemove", std::to_string(win.x + 294),
                    std::to_string(win.y + 84 + 17 * index), "click", "1"});
    }

    // Conditions a loaded host may take long to bring about: 20 s.
    bool title_becomes(const std::string &want) {
        x_window_info now;
        for (int tries = 0; tries < 200; tries++, usleep(100 * 1000))
            if (x->window_info(win.id, now) && now.title == want) return true;
        return false;
    }
    bool settings_become(const std::string &want) {
        for (int tries = 0; tries < 200 && saved_settings() != want; tries++)
            usleep(100 * 1000);
        return saved_settings() == want;
    }
};

x_display *Window::x = nullptr;

// The view at v in a capture of the window against the Macintosh pixels.
void expect_view_matches_dump(const std::vector<uint32_t> &pixels, const x_window_info &w,
                              const view_rect &v, const std::vector<bool> &mac) {
    ASSERT_EQ(mac.size(), size_t(screen_width * screen_height)) << "no screen dump";
    ASSERT_EQ(pixels.size(), size_t(w.width) * size_t(w.height)) << "no picture of the window";
    const int scale = v.width / screen_width;
    int wrong = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < screen_height * scale; y++)
        for (int x = 0; x < screen_width * scale; x++) {
            const uint32_t want =
                mac[size_t((y / scale) * screen_width + x / scale)] ? black : white;
            if (pixels[size_t(v.y + y) * size_t(w.width) + size_t(v.x + x)] != want && wrong++ == 0)
                first_x = x, first_y = y;
        }
    EXPECT_EQ(wrong, 0) << "at scale " << scale
                        << ", window pixels differ from the dump, the first "
                        << "at view (" << first_x << ", " << first_y << ")";
}

void expect_view_matches_dump(const std::vector<uint32_t> &pixels, const x_window_info &w,
                              int scale, const std::vector<bool> &mac) {
    const view_rect v = {0, w.height - screen_height * scale, screen_width * scale,
                         screen_height * scale};
    expect_view_matches_dump(pixels, w, v, mac);
}

void Window::quit_and_expect_pictures_match_dump(const std::vector<uint32_t> &before,
                                                 const x_window_info &windowed,
                                                 const std::vector<uint32_t> &full,
                                                 const x_window_info &full_window,
                                                 const view_rect &v) {
    const std::vector<uint32_t> after = settled_capture();
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    const std::vector<bool> mac = dumped_screen();
    expect_view_matches_dump(before, windowed, 1, mac);
    expect_view_matches_dump(full, full_window, v, mac);
    expect_view_matches_dump(after, win, 1, mac);
}

enum class quit_by { ctrl_q, menu_item, close_box, sigterm, sigint, sighup };

struct scale_case {
    int scale;
    quit_by quit;
};

TEST_F(Window, AppearsAtEachScaleShowingTheScreenAndQuitsEveryWayWithStatusZero) {
    const scale_case cases[] = {{1, quit_by::ctrl_q},    {2, quit_by::menu_item},
                                {3, quit_by::close_box}, {4, quit_by::sigterm},
                                {1, quit_by::sigint},    {1, quit_by::sighup}};
    int bar = -1;
    for (const scale_case &c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + ", way " + std::to_string(int(c.quit)));
        set_saved_scale(c.scale);
        fs::remove(work / "screen.pbm");
        start();
        EXPECT_EQ(win.title, "Kestrova");
        EXPECT_EQ(win.x, 80);
        EXPECT_EQ(win.y, 60);
        EXPECT_EQ(win.width, screen_width * c.scale);
        if (bar < 0) bar = menu_bar_height(c.scale) / c.scale;
        EXPECT_EQ(menu_bar_height(c.scale), bar * c.scale)
            << "the menu bar did not grow with the scale";
        EXPECT_GT(bar, 10);
        const std::vector<uint32_t> pixels = settled_capture();
        if (c.scale == 1) write_png(KESTROVA_WINDOW_PICTURE, pixels, win.width, win.height);

        switch (c.quit) {
        case quit_by::ctrl_q:
            x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + 200)});
            x->xdotool({"key", "ctrl+q"});
            break;
        case quit_by::menu_item: click_menu(file_menu, 7); break;
        case quit_by::close_box: x->close_box(win.id); break;
        case quit_by::sigterm: kill(pid, SIGTERM); break;
        case quit_by::sigint: kill(pid, SIGINT); break;
        case quit_by::sighup: kill(pid, SIGHUP); break;
        }
        EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
        expect_view_matches_dump(pixels, win, c.scale, dumped_screen());
    }
}

TEST_F(Window, TheEndOfThe68000ProgramEndsTheWindowWithStatusZero) {
    launch(KESTROVA_HELLO_ROM_THAT_ENDS);
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    EXPECT_EQ(dumped_screen().size(), size_t(screen_width * screen_height));
}

TEST_F(Window, ADisplayThatDoesNotAnswerMeansARunWithoutAWindow) {
    pid = start_process(
        {KESTROVA_BINARY, "-r", KESTROVA_HELLO_ROM_THAT_ENDS, "-p", (work / "PRAM").string()},
        {"DISPLAY=:9987", "WAYLAND_DISPLAY=", "KESTROVA_SCREEN_DUMP=screen.pbm",
         "KESTROVA_HEADLESS=0", "XDG_CONFIG_HOME=" + (work / "config").string(),
         "LSAN_OPTIONS=suppressions=" KESTROVA_LSAN_SUPPRESSIONS},
        work.string(), (work / "output.txt").string());
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    const std::string output = read_file(work / "output.txt");
    EXPECT_NE(output.find("Cannot open the window"), std::string::npos) << output;
    EXPECT_NE(output.find("Running without a window."), std::string::npos) << output;
    EXPECT_EQ(dumped_screen().size(), size_t(screen_width * screen_height));
}

TEST_F(Window, TheViewMenuScalesTheWindowAndKeepsTheScale) {
    set_saved_scale(1);
    start();
    settled_capture();
    click_menu(view_menu, 1); // "2x"
    x_window_info now;
    for (int tries = 0; tries < 50 && x->window_info(win.id, now) && now.width != 1024; tries++)
        usleep(100 * 1000);
    EXPECT_EQ(now.width, 2 * screen_width);
    EXPECT_EQ(now.height, 2 * win.height) << "the bar grows with the view";
    EXPECT_EQ(saved_settings(), "scale 2\n");
    win = now;

    click_menu(view_menu, 5); // "Save Screenshot"
    x_window_info titled;
    for (int tries = 0; tries < 50 && x->window_info(win.id, titled) && titled.title == "Kestrova";
         tries++)
        usleep(100 * 1000);
    EXPECT_EQ(titled.title.rfind("Kestrova - saved " + work.string() + "/Kestrova ", 0), 0u)
        << titled.title;
    bool png = false;
    for (const auto &entry : fs::directory_iterator(work))
        if (entry.path().extension() == ".png" &&
            entry.path().filename().string().rfind("Kestrova ", 0) == 0)
            png = read_file(entry.path()).rfind("\x89PNG", 0) == 0;
    EXPECT_TRUE(png) << "no screenshot in the folder the program was started in";

    // "Debugger": the 68000 stops and the debugger asks for a command (it
    // reads none, and the machine goes on).
    click_menu(file_menu, 6); // "Debugger"
    bool prompted = false;
    for (int tries = 0; tries < 100 && !prompted; tries++, usleep(100 * 1000))
        prompted = read_file(work / "output.txt").find("\n>") != std::string::npos;
    EXPECT_TRUE(prompted) << read_file(work / "output.txt");
    EXPECT_TRUE(process_running(pid));
    click_menu(file_menu, 7);
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// The diagnostics ROM's screen as text, from the view at v in a capture (one
// window pixel of each Macintosh pixel's square).
std::vector<std::string> view_text(const std::vector<uint32_t> &pixels, const x_window_info &w,
                                   const view_rect &v) {
    const int scale = v.width / screen_width;
    std::vector<uint8_t> mac(64 * screen_height, 0);
    if (scale < 1 || v.x < 0 || v.y < 0 || v.x + v.width > w.width ||
        v.y + screen_height * scale > w.height || pixels.size() != size_t(w.width * w.height))
        return {};
    for (int y = 0; y < screen_height; y++)
        for (int x = 0; x < screen_width; x++)
            if (pixels[size_t((v.y + y * scale) * w.width + v.x + x * scale)] == black)
                mac[size_t(y * 64 + x / 8)] |= uint8_t(0x80 >> (x % 8));
    return diag_screen_text(mac);
}

// The same from the view of a capture at 1x.
std::vector<std::string> screen_text(const std::vector<uint32_t> &pixels, const x_window_info &w) {
    if (w.width != screen_width) return {};
    return view_text(pixels, w, {0, w.height - screen_height, screen_width, screen_height});
}

TEST_F(Window, KeysAndTheButtonReachTheMacintoshOverItsScreen) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    const int bar = menu_bar_height(1);
    auto text_row = [&](int row) {
        const std::vector<std::string> text = screen_text(x->capture(win), win);
        return row < int(text.size()) ? text[size_t(row)] : std::string();
    };
    auto wait_for_row = [&](int row, const std::string &want) {
        for (int tries = 0; tries < 100 && text_row(row) != want; tries++)
            usleep(100 * 1000);
        return text_row(row);
    };
    // Booted: its system has set the warm-start marker once the clock shows.
    for (int tries = 0; tries < 100 && text_row(5).rfind("Clock", 0) != 0; tries++)
        usleep(100 * 1000);
    x->xdotool({"mousemove", std::to_string(win.x + 100), std::to_string(win.y + bar + 50)});
    // One key at a time, each once the Macintosh has shown the last (fast
    // typing is the diagnostics window test's).
    const std::string keys = "kes 42";
    for (size_t i = 0; i < keys.size(); i++) {
        x->xdotool({"type", keys.substr(i, 1)});
        const std::string want = "Typed      " + keys.substr(0, i + 1) + "_";
        ASSERT_EQ(wait_for_row(10, want), want);
    }
    x->xdotool({"mousedown", "1"});
    EXPECT_EQ(wait_for_row(8, "Mouse      x 100  y 50  button down"),
              "Mouse      x 100  y 50  button down");
    // Moved over the menu bar, outside the screen, and released there: the
    // Macintosh's button is up (leaving the screen already released it).
    x->xdotool({"mousemove", std::to_string(win.x + 300), std::to_string(win.y + 5)});
    x->xdotool({"mouseup", "1"});
    EXPECT_EQ(wait_for_row(8, "Mouse      x 100  y 50  button up"),
              "Mouse      x 100  y 50  button up");
    // Ctrl+Q is the window's: the Q never reaches the Macintosh.
    x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + bar + 100)});
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    const std::string dump = read_file(work / "screen.pbm");
    ASSERT_GT(dump.size(), 11u);
    const std::vector<std::string> text =
        diag_screen_text(std::vector<uint8_t>(dump.begin() + 11, dump.end()));
    ASSERT_GT(text.size(), 10u);
    EXPECT_EQ(text[10], "Typed      kes 42_");
}

// A row of the diagnostics ROM's screen, read from the view at v; and a wait
// until it reads as wanted (the last reading when it never does).
std::string diag_row(x_display *x, const x_window_info &w, const view_rect &v, int row) {
    const std::vector<std::string> text = view_text(x->capture(w), w, v);
    return row < int(text.size()) ? text[size_t(row)] : std::string();
}

std::string wait_for_diag_row(x_display *x, const x_window_info &w, const view_rect &v, int row,
                              const std::string &want) {
    std::string now = diag_row(x, w, v, row);
    for (int tries = 0; tries < 100 && now != want; tries++, usleep(100 * 1000))
        now = diag_row(x, w, v, row);
    return now;
}

// In a full-screen capture: the pixels outside the view that are not black.
int not_black_around(const std::vector<uint32_t> &pixels, const x_window_info &w,
                     const view_rect &v) {
    int not_black = 0;
    for (int y = 0; y < w.height; y++)
        for (int x = 0; x < w.width; x++) {
            const bool in_view = x >= v.x && x < v.x + v.width && y >= v.y && y < v.y + v.height;
            const size_t at = size_t(y) * size_t(w.width) + size_t(x);
            if (!in_view && (at >= pixels.size() || pixels[at] != black)) not_black++;
        }
    return not_black;
}

// Waits until the window has this width; true when it does.
bool wait_for_width(x_display *x, x_window_info &w, int width) {
    for (int tries = 0; tries < 100; tries++, usleep(100 * 1000))
        if (x->window_info(w.id, w) && w.width == width) return true;
    return false;
}

// F11 on a bare X server, where no window manager takes SDL's full-screen
// request: the window covers the display itself, with the screen at the
// largest whole scale centred on black, the menu bar hidden until the
// pointer touches the top edge, and F11 again puts it back where and as it
// was.
TEST_F(Window, FullScreenCoversTheDisplayAtTheLargestWholeScaleAndF11Leaves) {
    set_saved_scale(1);
    start();
    const int bar = menu_bar_height(1);
    const std::vector<uint32_t> before = settled_capture();
    const x_window_info windowed = win;
    x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + 200)});
    x->xdotool({"key", "F11"});
    int display_width = 0, display_height = 0;
    x->screen_size(display_width, display_height);
    ASSERT_TRUE(wait_for_width(x, win, display_width)) << "the window kept its size";
    EXPECT_EQ(win.x, 0);
    EXPECT_EQ(win.y, 0);
    EXPECT_EQ(win.height, display_height);
    const std::vector<uint32_t> full = settled_capture(true, bar);
    const x_window_info full_window = win;
    const view_rect v = view_now(true, bar);
    EXPECT_EQ(v.width, 4 * screen_width) << "the test's display holds the screen four times";
    // the bar hidden too
    EXPECT_EQ(not_black_around(full, win, v), 0) << "pixels around the screen that are not black";

    // The menu bar comes down while the pointer touches the top edge, and
    // goes again once it has left the bar.
    x->xdotool({"mousemove", std::to_string(win.x + 300), std::to_string(win.y)});
    EXPECT_TRUE(bar_becomes(true)) << "no menu bar at the top edge";
    x->xdotool({"mousemove", std::to_string(win.x + 300), std::to_string(win.y + 400)});
    EXPECT_TRUE(bar_becomes(false)) << "the menu bar stayed";

    x->xdotool({"key", "F11"});
    ASSERT_TRUE(wait_for_width(x, win, screen_width)) << "full screen stayed";
    EXPECT_EQ(win.x, windowed.x);
    EXPECT_EQ(win.y, windowed.y);
    EXPECT_EQ(win.height, windowed.height);
    quit_and_expect_pictures_match_dump(before, windowed, full, full_window, v);
}

// The pointer on the last window pixel of a Macintosh pixel's square reads
// as that pixel on the Macintosh, at a scale of 2 and in full screen (scale
// 4 here), where the screen is centred.
TEST_F(Window, ThePointerLandsOnTheMacintoshPixelUnderItAtTheScaleAndInFullScreen) {
    struct pointer_case {
        int scale;
        bool full_screen;
        int mac_x, mac_y;
    };
    const pointer_case cases[] = {{2, false, 123, 77}, {1, true, 311, 240}};
    for (const pointer_case &c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + (c.full_screen ? ", full screen" : ""));
        set_saved_scale(c.scale);
        launch(KESTROVA_DIAG_ROM);
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
        const int bar = menu_bar_height(c.scale);
        x->xdotool({"mousemove", std::to_string(win.x + 20), std::to_string(win.y + bar + 20)});
        if (c.full_screen) {
            x->xdotool({"key", "F11"});
            int display_width = 0, display_height = 0;
            x->screen_size(display_width, display_height);
            ASSERT_TRUE(wait_for_width(x, win, display_width)) << "no full screen";
        }
        const view_rect v = view_now(c.full_screen, bar);
        const int s = v.width / screen_width;
        for (int tries = 0; tries < 100 && diag_row(x, win, v, 5).rfind("Clock", 0) != 0; tries++)
            usleep(100 * 1000);
        x->xdotool({"mousemove", std::to_string(win.x + v.x + s * c.mac_x + s - 1),
                    std::to_string(win.y + v.y + s * c.mac_y + s - 1)});
        const std::string want = "Mouse      x " + std::to_string(c.mac_x) + "  y " +
                                 std::to_string(c.mac_y) + "  button up";
        EXPECT_EQ(wait_for_diag_row(x, win, v, 8, want), want);
        x->close_box(win.id);
        EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    }
}

// A key down in the Macintosh when the window loses the keyboard focus is
// up there at once, though the key is still held: here Shift, which the
// diagnostics ROM applies to the next letter. A letter sent straight to the
// window while another one has the focus is dropped, and so is Shift's
// release then; back with the focus, a letter is typed without Shift.
TEST_F(Window, AKeyHeldWhenTheWindowLosesTheFocusIsReleasedInTheMacintosh) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    const view_rect v = view_now(false, 0);
    for (int tries = 0; tries < 100 && diag_row(x, win, v, 5).rfind("Clock", 0) != 0; tries++)
        usleep(100 * 1000);
    x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + v.y + 100)});
    x->focus(win.id);
    x->xdotool({"keydown", "shift"});
    for (int tries = 0; tries < 100 && diag_row(x, win, v, 9).find("shift 38") == std::string::npos;
         tries++)
        usleep(100 * 1000);
    x->xdotool({"key", "k"});
    const std::string shifted = "Typed      K_";
    const bool held = wait_for_diag_row(x, win, v, 10, shifted) == shifted;

    const unsigned long other = x->create_window(1200, 900, 100, 100);
    x->focus(other);
    // The window hears of the loss a moment later: a K typed before then
    // is taken back, and the letter sent again, until one is dropped.
    bool dropped = false;
    for (int tries = 0; held && !dropped && tries < 30; tries++) {
        x->send_key(win.id, "k");
        std::string typed = diag_row(x, win, v, 10);
        for (int waits = 0; waits < 10 && typed == shifted; waits++, usleep(100 * 1000))
            typed = diag_row(x, win, v, 10);
        dropped = typed == shifted;
        if (dropped) break;
        x->send_key(win.id, "BackSpace");
        wait_for_diag_row(x, win, v, 10, shifted);
    }
    x->xdotool({"keyup", "shift"});
    x->focus(win.id);
    x->xdotool({"key", "k"});
    const std::string typed = wait_for_diag_row(x, win, v, 10, "Typed      Kk_");
    x->destroy_window(other);
    EXPECT_TRUE(held) << "Shift did not reach the Macintosh";
    EXPECT_TRUE(dropped) << "a key reached the Macintosh while the window had no focus";
    EXPECT_EQ(typed, "Typed      Kk_") << "Shift stayed down in the Macintosh";
    x->close_box(win.id);
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// The window shows Kestrova's icon: one 64 x 64 picture, clear around the
// case, with the light screen and the red badge where the drawing has them.
TEST_F(Window, CarriesKestrovasIconForTheDesktop) {
    set_saved_scale(1);
    start();
    const std::vector<uint32_t> icon = x->icon(win.id);
    ASSERT_EQ(icon.size(), size_t(2 + 64 * 64)) << "no icon, or not one of 64 x 64";
    EXPECT_EQ(icon[0], 64u);
    EXPECT_EQ(icon[1], 64u);
    const auto at = [&icon](int px, int py) { return icon[size_t(2 + py * 64 + px)]; };
    EXPECT_EQ(at(0, 0) >> 24, 0u) << "the corner is not clear";
    EXPECT_EQ(at(63, 63) >> 24, 0u);
    EXPECT_EQ(at(32, 20), 0xFFEEF3EEu) << "the screen";
    EXPECT_EQ(at(20, 47), 0xFFC0392Bu) << "the badge";
    x->close_box(win.id);
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// The screen as the diagnostics ROM draws it, also under a modal alert's
// dimming: a dark pixel is black.
std::vector<std::string> dimmed_screen_text(std::vector<uint32_t> pixels, const x_window_info &w) {
    for (uint32_t &p : pixels)
        p = ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 0x60 ? black : white;
    return screen_text(pixels, w);
}

TEST_F(Window, OverItsScreenThePointerIsTheMacintoshCursorAtTheWindowsScale) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        set_saved_scale(scale);
        launch(KESTROVA_DIAG_ROM);
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
        const int bar = menu_bar_height(scale);
        // The diagnostics ROM's arrow at the scale: hot spot (1, 1), its
        // image bits black, its mask bits white, the rest clear.
        x_display::cursor_image c;
        for (int tries = 0; tries < 100; tries++, usleep(100 * 1000)) {
            x->xdotool({"mousemove", std::to_string(win.x + 100 + tries % 2),
                        std::to_string(win.y + bar + 100)});
            c = x->cursor();
            if (c.width == 16 * scale && c.hot_x == scale) break;
        }
        EXPECT_EQ(c.width, 16 * scale);
        EXPECT_EQ(c.height, 16 * scale);
        EXPECT_EQ(c.hot_x, scale);
        EXPECT_EQ(c.hot_y, scale);
        int opaque_black = 0, opaque_white = 0, clear = 0, other = 0;
        for (uint32_t p : c.argb) {
            if (p == 0xFF000000u)
                opaque_black++;
            else if (p == 0xFFFFFFFFu)
                opaque_white++;
            else if ((p >> 24) == 0)
                clear++;
            else
                other++;
        }
        EXPECT_GT(opaque_black, 0);
        EXPECT_GT(opaque_white, 0);
        EXPECT_GT(clear, 0);
        EXPECT_EQ(other, 0);
        // Over the menu bar: the host's own cursor.
        x->xdotool({"mousemove", std::to_string(win.x + 300), std::to_string(win.y + 5)});
        for (int tries = 0; tries < 50 && x->cursor().argb == c.argb; tries++)
            usleep(100 * 1000);
        EXPECT_NE(x->cursor().argb, c.argb);
        x->close_box(win.id);
        EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    }
}

TEST_F(Window, BeforeTheMacintoshSystemRunsTheCursorOverItsScreenIsInvisible) {
    set_saved_scale(1);
    start(); // the hello program never sets the warm-start marker
    auto invisible = [&] {
        const x_display::cursor_image c = x->cursor();
        for (uint32_t p : c.argb)
            if (p >> 24) return false;
        return !c.argb.empty();
    };
    bool hidden = false;
    for (int tries = 0; tries < 50 && !hidden; tries++, usleep(100 * 1000)) {
        x->xdotool(
            {"mousemove", std::to_string(win.x + 200 + tries % 2), std::to_string(win.y + 200)});
        hidden = invisible();
    }
    EXPECT_TRUE(hidden);
    x->xdotool({"mousemove", std::to_string(win.x + 300), std::to_string(win.y + 5)});
    bool shown = false;
    for (int tries = 0; tries < 50 && !(shown = !invisible()); tries++)
        usleep(100 * 1000);
    EXPECT_TRUE(shown) << "no host cursor over the menu bar";
    x->close_box(win.id);
    EXPECT_EQ(stop_status(), 0);
}

// The diagnostics ROM's tick counter line, read through an alert's dimming
// too; and a wait until the ROM shows it.
std::string diag_ticks_row(x_display *x, const x_window_info &w) {
    const std::vector<std::string> text = dimmed_screen_text(x->capture(w), w);
    return text.size() > 6 ? text[6] : std::string();
}

// The ticks row once the picture has caught up with a pause: the title
// changes at once, the screen shows the machine's last ticks a frame or two
// later (later still on a loaded host).
// The ticks row once it has stopped changing: the same over three looks
// 200 ms apart (a loaded host can leave the window's picture a few frames
// behind the machine for a while).
std::string settled_ticks_row(x_display *x, const x_window_info &w) {
    std::string row = diag_ticks_row(x, w);
    for (int tries = 0, same = 0; tries < 100 && same < 3; tries++) {
        usleep(200 * 1000);
        const std::string now = diag_ticks_row(x, w);
        same = now == row ? same + 1 : 0;
        row = now;
    }
    return row;
}

void wait_for_diag_ticks(x_display *x, const x_window_info &w) {
    for (int tries = 0; tries < 300 && diag_ticks_row(x, w).rfind("Ticks", 0) != 0; tries++)
        usleep(100 * 1000);
}

TEST_F(Window, TheAboutBoxLeavesTheMachineRunningAndGoesWithReturn) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    const auto ticks_row = [&] { return diag_ticks_row(x, win); };
    wait_for_diag_ticks(x, win);
    click_menu(file_menu, 0); // "About Kestrova..."
    auto dimmed = [&] {
        const std::vector<uint32_t> p = x->capture(win);
        const size_t corner = size_t((win.height - 2) * win.width + 1); // white, unless dimmed
        return p.size() > corner && p[corner] != white;
    };
    bool shown = false;
    for (int tries = 0; tries < 50 && !(shown = dimmed()); tries++)
        usleep(100 * 1000);
    ASSERT_TRUE(shown) << "no About box";
    const std::string before = ticks_row();
    std::string later = before;
    for (int tries = 0; tries < 50 && later == before; tries++, usleep(100 * 1000))
        later = ticks_row();
    EXPECT_NE(later, before) << "the screen stood still under the About box";
    EXPECT_TRUE(dimmed());
    x->xdotool({"key", "Return"});
    bool gone = false;
    for (int tries = 0; tries < 50 && !(gone = !dimmed()); tries++)
        usleep(100 * 1000);
    EXPECT_TRUE(gone) << "the About box stayed";
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// The Pause key holds the machine (its tick counter stops) while the window
// goes on and says so in its title; pressed again, the machine runs on.
// Quitting while paused is orderly.
TEST_F(Window, PauseHoldsTheMachineAndSaysSoInTheTitle) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    const auto ticks_row = [&] { return diag_ticks_row(x, win); };
    wait_for_diag_ticks(x, win);
    auto title_becomes = [&](const std::string &want) {
        x_window_info now;
        for (int tries = 0; tries < 200; tries++, usleep(100 * 1000))
            if (x->window_info(win.id, now) && now.title == want) return true;
        return false;
    };
    x->xdotool({"key", "Pause"});
    EXPECT_TRUE(title_becomes("Kestrova \u2014 paused"));
    const std::string held = settled_ticks_row(x, win);
    usleep(500 * 1000);
    EXPECT_EQ(ticks_row(), held) << "the ticks went on while paused";
    x->xdotool({"key", "Pause"});
    EXPECT_TRUE(title_becomes("Kestrova"));
    std::string later = held;
    for (int tries = 0; tries < 200 && later == held; tries++, usleep(100 * 1000))
        later = ticks_row();
    EXPECT_NE(later, held) << "the machine did not go on after the pause";
    x->xdotool({"key", "Pause"});
    EXPECT_TRUE(title_becomes("Kestrova \u2014 paused"));
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    EXPECT_TRUE(fs::exists(work / "PRAM")) << "parameter RAM not saved";
}

// The speed kept in the settings file paces the machine in the window: the
// speed check program measures a Classic's rate from inside it.
TEST_F(Window, TheSavedSpeedPacesTheMachine) {
    const double rate = speedcheck_run("scale 1\nspeed 1\n", {}, 700000.0 - 70000.0);
    ASSERT_GE(rate, 0) << "no screen dump";
    EXPECT_NEAR(rate, 700000.0, 70000.0);
}

TEST_F(Window, ScrollLockFreezesThePictureWhileTheMachineRuns) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    auto text = [&] { return screen_text(x->capture(win), win); };
    for (int tries = 0; tries < 100 && (text().size() < 7 || text()[6].rfind("Ticks", 0) != 0);
         tries++)
        usleep(100 * 1000);
    x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + 200)});
    x->xdotool({"key", "Scroll_Lock"});
    EXPECT_TRUE(title_becomes("Kestrova \u2014 picture frozen (Scroll Lock)"));
    usleep(300 * 1000);
    const std::vector<std::string> frozen = text();
    usleep(1500 * 1000); // the clock and tick rows change every second
    const std::vector<std::string> still = text();
    x->xdotool({"key", "Scroll_Lock"}); // off again, whatever the outcome
    ASSERT_GT(frozen.size(), 6u);
    EXPECT_EQ(still, frozen) << "the picture moved under Scroll Lock";
    std::vector<std::string> thawed = still;
    for (int tries = 0; tries < 50 && thawed == still; tries++, usleep(100 * 1000))
        thawed = text();
    EXPECT_NE(thawed, still) << "the picture stayed frozen without Scroll Lock";
    EXPECT_TRUE(title_becomes("Kestrova"));
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

TEST_F(Window, ADroppedDiskImageIsMountedAndABadOneExplained) {
    set_saved_scale(1);
    const fs::path image = work / "dropped.image";
    std::ofstream(image, std::ios::binary) << std::string(800 * 1024, '\0');
    const std::string format = "HOME='" + work.string() + "' hformat -l 'Dropped' '" +
                               image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(format.c_str()), 0) << "hformat failed (is hfsutils installed?)";
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    auto text_row = [&](int row) {
        const std::vector<std::string> text = screen_text(x->capture(win), win);
        return row < int(text.size()) ? text[size_t(row)] : std::string();
    };
    const std::string mounted = "  3   image       800 KB  writable  \"Dropped\"";
    for (int tries = 0; tries < 100 && text_row(5).rfind("Clock", 0) != 0; tries++)
        usleep(100 * 1000);
    ASSERT_TRUE(x->drop_file(win, image.string()));
    for (int tries = 0; tries < 100 && text_row(16) != mounted; tries++)
        usleep(100 * 1000);
    EXPECT_EQ(text_row(16), mounted);

    // A file that is not there: an alert over the screen, which dims it,
    // until Return dismisses it; the screen is drawn all along.
    ASSERT_TRUE(x->drop_file(win, (work / "missing.image").string()));
    auto dimmed = [&] {
        const std::vector<uint32_t> p = x->capture(win);
        const size_t corner = size_t((win.height - 2) * win.width + 1); // a white cell, dimmed
        return p.size() > corner && p[corner] != white && p[corner] != black;
    };
    bool shown = false;
    for (int tries = 0; tries < 50 && !(shown = dimmed()); tries++)
        usleep(100 * 1000);
    EXPECT_TRUE(shown) << "no alert";
    x->xdotool({"mousemove", std::to_string(win.x + 256), std::to_string(win.y + 200)});
    x->xdotool({"key", "Return"});
    bool gone = false;
    for (int tries = 0; tries < 50 && !(gone = !dimmed()); tries++)
        usleep(100 * 1000);
    EXPECT_TRUE(gone) << "the alert stayed";
    x->close_box(win.id);
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// The diagnostics ROM's speed line as a multiple of its Classic ("1.0" of
// "Speed      0.69 MIPS, 1.0 x a 7.83 MHz Classic (0.65 MIPS)"); -1 while it
// shows none.
double diag_speed_multiple(x_display *x, const x_window_info &w) {
    const std::vector<std::string> text = dimmed_screen_text(x->capture(w), w);
    if (text.size() < 8 || text[7].rfind("Speed", 0) != 0) return -1;
    const size_t at = text[7].find("MIPS, ");
    return at == std::string::npos ? -1 : std::atof(text[7].c_str() + at + 6);
}

// The Machine menu's items: "Pause" holds the machine and says so in the
// title, and again lets it go on; each "Speed" item is saved (All Out as no
// line at all), and 1x brings the diagnostics ROM's measured speed down to
// a Classic's, All Out far above it again. The ROM's line averages its last
// ten measurements, one a second.
// Machine > Sound closes the host's audio device and opens it again (SDL's
// disk driver writes a file while it is open); both it and the volume are
// kept in the settings.
TEST_F(Window, TheMachineMenuTurnsTheSoundOffAndOnAndSetsTheVolume) {
    set_saved_scale(1);
    const fs::path device = work / "device.raw";
    launch(KESTROVA_HELLO_ROM, {},
           {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device.string()});
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    settled_capture();
    // Whether the driver goes on writing (a device opened again starts
    // the file afresh).
    auto grows = [&] {
        std::error_code e;
        const uintmax_t before = fs::file_size(device, e);
        for (int tries = 0; tries < 50; tries++, usleep(100 * 1000)) {
            const uintmax_t now = fs::file_size(device, e);
            if (!e && now != before) return true;
        }
        return false;
    };
    EXPECT_TRUE(grows()) << "the device does not play";

    click_menu(machine_menu, 2); // "Sound"
    EXPECT_TRUE(settings_become("scale 1\nsound off\n")) << saved_settings();
    usleep(300 * 1000);
    EXPECT_FALSE(grows()) << "the device still plays with the sound off";
    click_menu(machine_menu, 2);
    EXPECT_TRUE(settings_become("scale 1\n")) << saved_settings();
    EXPECT_TRUE(grows()) << "the device does not play again";

    click_volume(2); // "50%"
    EXPECT_TRUE(settings_become("scale 1\nvolume 50\n")) << saved_settings();
    click_volume(0); // "100%"
    EXPECT_TRUE(settings_become("scale 1\n")) << saved_settings();
}

TEST_F(Window, TheMachineMenuPausesAndSetsTheSpeed) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    wait_for_diag_ticks(x, win);

    click_menu(machine_menu, 0); // "Pause"
    EXPECT_TRUE(title_becomes("Kestrova \u2014 paused"));
    const std::string held = settled_ticks_row(x, win);
    usleep(500 * 1000);
    EXPECT_EQ(diag_ticks_row(x, win), held) << "the ticks went on while paused";
    click_menu(machine_menu, 0);
    EXPECT_TRUE(title_becomes("Kestrova"));
    std::string later = held;
    for (int tries = 0; tries < 200 && later == held; tries++, usleep(100 * 1000))
        later = diag_ticks_row(x, win);
    EXPECT_NE(later, held) << "the machine did not go on after the pause";

    const struct {
        int index;
        const char *saved;
    } speeds[] = {{1, "scale 1\nspeed 2\n"},
                  {2, "scale 1\nspeed 4\n"},
                  {3, "scale 1\nspeed 8\n"},
                  {4, "scale 1\n"},
                  {0, "scale 1\nspeed 1\n"}};
    for (const auto &c : speeds) {
        click_speed(c.index);
        EXPECT_TRUE(settings_become(c.saved)) << "item " << c.index << ": " << saved_settings();
    }
    // The average comes down over ten measurements: it is read once the
    // faster ones before 1x have left it, and once a loaded host has let
    // the 68000 have its share for ten of them.
    double multiple = -1;
    for (int tries = 0; tries < 600; tries++, usleep(100 * 1000))
        if ((multiple = diag_speed_multiple(x, win)) > 0.5 && multiple < 1.5) break;
    EXPECT_GT(multiple, 0.5) << "1x: the speed line says " << multiple;
    EXPECT_LT(multiple, 1.5) << "1x: the speed line says " << multiple;

    click_speed(4); // "All Out"
    EXPECT_TRUE(settings_become("scale 1\n")) << saved_settings();
    for (int tries = 0; tries < 300; tries++, usleep(100 * 1000))
        if ((multiple = diag_speed_multiple(x, win)) > 10) break;
    EXPECT_GT(multiple, 10) << "All Out: the speed line says " << multiple;
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    EXPECT_EQ(saved_settings(), "scale 1\n");
}

// KESTROVA_SPEED holds over the speed in the settings file, each way, and
// leaves the file as it was: the speed check program measures the speed of
// the environment from inside the machine.
TEST_F(Window, KestrovaSpeedHoldsOverTheSavedSpeed) {
    const struct {
        const char *saved, *environment;
        double least, most;
    } cases[] = {{"scale 1\nspeed 1\n", "max", 4 * 700000.0, 1e12},
                 {"scale 1\nspeed 8\n", "1", 630000.0, 770000.0},
                 {"scale 1\n", "2", 1260000.0, 1540000.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("KESTROVA_SPEED=") + c.environment);
        const double rate =
            speedcheck_run(c.saved, {std::string("KESTROVA_SPEED=") + c.environment}, c.least);
        ASSERT_GE(rate, 0) << "no screen dump";
        EXPECT_GE(rate, c.least);
        EXPECT_LE(rate, c.most);
        EXPECT_EQ(saved_settings(), c.saved);
    }
}

// The check block the diagnostics ROM writes to the last block of an image.
std::string diag_check_block(uint32_t block) {
    const std::string text = "Kestrova diagnostics write check";
    std::string out(512, '\0');
    for (uint32_t i = 0; i < 512; i++)
        out[i] = char(i < text.size() ? uint8_t(text[i]) : uint8_t((i ^ block ^ 0x5A) & 0xFF));
    return out;
}

// What the Macintosh wrote to its disk images is in them after a quit while
// paused, however the quit comes: the diagnostics ROM ('S' and 'W' in
// parameter RAM) writes its check block to a plain and a DiskCopy 4.2 image
// and goes on; the machine is paused once both drives say "write ok", then
// quit. Both images hold the block, and the DiskCopy image's checksums are
// right.
TEST_F(Window, AQuitWhilePausedKeepsWhatWasWrittenToTheDisks) {
    set_saved_scale(1);
    for (const quit_by quit : {quit_by::ctrl_q, quit_by::sigterm}) {
        SCOPED_TRACE(quit == quit_by::ctrl_q ? "Ctrl+Q" : "SIGTERM");
        std::string pram(256, '\0');
        pram[0xFC] = 'S';
        pram[0xFD] = 'W';
        std::ofstream(work / "PRAM", std::ios::binary) << pram;
        const fs::path plain = work / "plain.image", diskcopy = work / "diskcopy.image";
        fs::remove(plain);
        std::ofstream(plain, std::ios::binary) << std::string(800 * 1024, '\0');
        const std::string make = "cd '" + work.string() + "' && HOME='" + work.string() +
                                 "' hformat -l Written plain.image >/dev/null 2>&1 && " +
                                 KESTROVA_MAKE_DISKCOPY +
                                 " --tags --name Written plain.image diskcopy.image";
        ASSERT_EQ(std::system(make.c_str()), 0) << "hformat or make-diskcopy failed";
        launch(KESTROVA_DIAG_ROM, {"-0", plain.string(), "-1", diskcopy.string()});
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
        auto written = [&] {
            int ok = 0;
            for (const std::string &row : screen_text(x->capture(win), win))
                ok += row.find("  write ok") != std::string::npos;
            return ok;
        };
        for (int tries = 0; tries < 200 && written() < 2; tries++)
            usleep(100 * 1000);
        ASSERT_EQ(written(), 2) << "the ROM did not write both images";
        x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + 200)});
        x->xdotool({"key", "Pause"});
        ASSERT_TRUE(title_becomes("Kestrova \u2014 paused"));
        if (quit == quit_by::ctrl_q)
            x->xdotool({"key", "ctrl+q"});
        else
            kill(pid, SIGTERM);
        EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");

        const std::string check = diag_check_block(1599);
        const std::string plain_now = read_file(plain), diskcopy_now = read_file(diskcopy);
        EXPECT_EQ(plain_now.size(), 819200u);
        EXPECT_EQ(diskcopy_now.size(), 84u + 819200u + 1600u * 12u);
        EXPECT_EQ(plain_now.substr(1599 * 512, 512), check) << "the plain image lacks the block";
        EXPECT_EQ(diskcopy_now.substr(84 + 1599 * 512, 512), check)
            << "the DiskCopy image lacks the block";
        const std::string sums =
            std::string(KESTROVA_MAKE_DISKCOPY) + " --check '" + diskcopy.string() + "'";
        EXPECT_EQ(std::system(sums.c_str()), 0) << "the DiskCopy checksums are wrong";
    }
}

// Something over the diagnostics ROM's screen (an alert, a question, the
// chooser) dims it: its bottom-left cell, white on the Macintosh, is grey.
bool screen_covered(x_display *x, const x_window_info &w) {
    const std::vector<uint32_t> p = x->capture(w);
    const size_t corner = size_t((w.height - 2) * w.width + 1);
    return p.size() > corner && p[corner] != white && p[corner] != black;
}

bool wait_for_cover(x_display *x, const x_window_info &w, bool want) {
    for (int tries = 0; tries < 100; tries++, usleep(100 * 1000))
        if (screen_covered(x, w) == want) return true;
    return false;
}

// Machine > Interrupt is the programmer's switch: the diagnostics ROM's
// level-7 handler counts each press, and a paused machine takes it at once.
// Machine > Restart asks first (Escape keeps the machine as it is), then
// boots it again as at power-on: the ROM counts a second boot in parameter
// RAM and its screen starts afresh; paused, it restarts all the same.
TEST_F(Window, InterruptIsLevelSevenAndRestartAsksThenBootsAgainEvenWhenPaused) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    const view_rect v = view_now(false, 0);
    const std::string boots = "Boots      ";
    auto boots_row = [&](int n) {
        return boots + std::to_string(n) + " (counted in parameter RAM)";
    };
    auto switch_row = [](int n) {
        return "Interrupt  " + std::to_string(n) + " (level 7, the programmer's switch)";
    };
    ASSERT_EQ(wait_for_diag_row(x, win, v, 11, boots_row(1)), boots_row(1));
    EXPECT_EQ(diag_row(x, win, v, 22), "") << "no press yet";

    click_menu(machine_menu, 5); // "Interrupt"
    EXPECT_EQ(wait_for_diag_row(x, win, v, 22, switch_row(1)), switch_row(1));
    x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + 200)});
    x->xdotool({"key", "Pause"});
    ASSERT_TRUE(title_becomes("Kestrova \u2014 paused"));
    click_menu(machine_menu, 5);
    EXPECT_TRUE(title_becomes("Kestrova")) << "the switch left the machine paused";
    EXPECT_EQ(wait_for_diag_row(x, win, v, 22, switch_row(2)), switch_row(2));

    click_menu(machine_menu, 4); // "Restart..."
    ASSERT_TRUE(wait_for_cover(x, win, true)) << "no question before the restart";
    x->xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_for_cover(x, win, false)) << "the question stayed";
    usleep(500 * 1000);
    EXPECT_EQ(diag_row(x, win, v, 11), boots_row(1)) << "restarted without a yes";

    click_menu(machine_menu, 4);
    ASSERT_TRUE(wait_for_cover(x, win, true));
    x->xdotool({"key", "Return"});
    EXPECT_EQ(wait_for_diag_row(x, win, v, 11, boots_row(2)), boots_row(2));
    EXPECT_EQ(diag_row(x, win, v, 22), "") << "the screen did not start afresh";

    x->xdotool({"key", "Pause"});
    ASSERT_TRUE(title_becomes("Kestrova \u2014 paused"));
    click_menu(machine_menu, 4);
    ASSERT_TRUE(wait_for_cover(x, win, true));
    x->xdotool({"key", "Return"});
    EXPECT_EQ(wait_for_diag_row(x, win, v, 11, boots_row(3)), boots_row(3));
    EXPECT_TRUE(title_becomes("Kestrova"));
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// An 800 KB HFS image made with hfsutils.
void make_hfs_image(const fs::path &image, const std::string &name, const fs::path &home) {
    std::ofstream(image, std::ios::binary) << std::string(800 * 1024, '\0');
    const std::string format = "HOME='" + home.string() + "' hformat -l '" + name + "' '" +
                               image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(format.c_str()), 0) << "hformat failed (is hfsutils installed?)";
}

// File > Insert Disk Image... opens our own chooser: a path typed in it
// and Return insert the image into the first free drive, and it heads File
// > Recent Disk Images, kept in the settings for the next run, where it is
// inserted from the list; once the file is gone the list says so and lets
// it go.
TEST_F(Window, InsertDiskImageThroughTheChooserAndAgainFromTheRecentList) {
    set_saved_scale(1);
    const fs::path image = work / "chosen disk.image";
    make_hfs_image(image, "Chosen", work);
    const std::string mounted = "  3   image       800 KB  writable  \"Chosen\"";
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run == 0 ? "the chooser" : "the recent list");
        launch(KESTROVA_DIAG_ROM);
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
        const view_rect v = view_now(false, 0);
        for (int tries = 0; tries < 100 && diag_row(x, win, v, 5).rfind("Clock", 0) != 0; tries++)
            usleep(100 * 1000);
        if (run == 0) {
            click_menu(file_menu, 1); // "Insert Disk Image..."
            ASSERT_TRUE(wait_for_cover(x, win, true)) << "no chooser";
            usleep(300 * 1000);
            x->xdotool({"type", image.string()});
            x->xdotool({"key", "Return"});
        } else {
            click_menu(file_menu, 2); // "Recent Disk Images", then its first item
            usleep(300 * 1000);
            x->xdotool({"mousemove", std::to_string(win.x + 260), std::to_string(win.y + 67)});
            usleep(300 * 1000);
            x->xdotool({"click", "1"});
        }
        EXPECT_EQ(wait_for_diag_row(x, win, v, 16, mounted), mounted);
        EXPECT_FALSE(screen_covered(x, win));
        EXPECT_NE(saved_settings().find("recent " + image.string() + "\n"), std::string::npos)
            << saved_settings();
        x->xdotool({"key", "ctrl+q"});
        EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    }
    fs::remove(image);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    wait_for_diag_ticks(x, win);
    click_menu(file_menu, 2);
    usleep(300 * 1000);
    x->xdotool({"mousemove", std::to_string(win.x + 260), std::to_string(win.y + 67)});
    usleep(300 * 1000);
    x->xdotool({"click", "1"});
    EXPECT_TRUE(wait_for_cover(x, win, true)) << "no word of the missing image";
    EXPECT_TRUE(settings_become("scale 1\n")) << saved_settings();
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(wait_for_cover(x, win, false));
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// A file:// URI for a path: every byte but the unreserved ones escaped.
std::string file_uri(const std::string &path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            uri += char(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            uri += escape;
        }
    }
    return uri;
}

// A private session bus (dbus-daemon) and, unless mode is empty, a portal
// of the tests' own on it (fake_portal MODE [URI]); both stopped at the end.
struct session_bus {
    int bus = -1, portal = -1;
    std::string address;
    ~session_bus() {
        for (int p : {portal, bus})
            if (p > 0) {
                kill(p, SIGTERM);
                wait_process(p, 10);
            }
    }
    std::string env() const { return "DBUS_SESSION_BUS_ADDRESS=" + address; }
    // Empty when all is up, else what went wrong.
    std::string start(const fs::path &work, const std::vector<std::string> &portal_args) {
        // Nothing read from an earlier bus's files.
        fs::remove(work / "bus.txt");
        fs::remove(work / "portal.txt");
        bus = start_process({"dbus-daemon", "--session", "--nofork", "--print-address"}, {},
                            work.string(), (work / "bus.txt").string());
        for (int tries = 0; tries < 300 && address.empty(); tries++) {
            const std::string text = read_file(work / "bus.txt");
            if (text.find('\n') != std::string::npos)
                address = text.substr(0, text.find('\n'));
            else
                usleep(100 * 1000);
        }
        if (address.rfind("unix:", 0) != 0) return "no bus: " + read_file(work / "bus.txt");
        if (portal_args.empty()) return "";
        std::vector<std::string> argv = {KESTROVA_FAKE_PORTAL};
        argv.insert(argv.end(), portal_args.begin(), portal_args.end());
        portal = start_process(argv, {env()}, work.string(), (work / "portal.txt").string());
        for (int tries = 0; tries < 300; tries++) {
            if (read_file(work / "portal.txt").find("ready") != std::string::npos) return "";
            usleep(100 * 1000);
        }
        return "no portal: " + read_file(work / "portal.txt");
    }
};

// With a desktop portal on the session bus, File > Insert Disk Image...
// asks it (a private bus and a portal of the tests' own, which takes a file
// at once) and inserts the file it answers with, its URI's escapes decoded;
// a portal whose user cancels leaves everything as it was.
TEST_F(Window, InsertDiskImageThroughTheDesktopPortal) {
    if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    set_saved_scale(1);
    const fs::path image = work / "portal disk%.image";
    make_hfs_image(image, "Chosen", work);
    const std::string mounted = "  3   image       800 KB  writable  \"Chosen\"";
    for (const bool take : {true, false}) {
        SCOPED_TRACE(take ? "a file taken" : "cancelled");
        session_bus b;
        const std::string why =
            b.start(work, take ? std::vector<std::string>{"take", file_uri(image.string())}
                               : std::vector<std::string>{"cancel"});
        ASSERT_EQ(why, "");
        launch(KESTROVA_DIAG_ROM, {}, {b.env(), "KESTROVA_FILE_CHOOSER=portal"});
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
        const view_rect v = view_now(false, 0);
        for (int tries = 0; tries < 100 && diag_row(x, win, v, 5).rfind("Clock", 0) != 0; tries++)
            usleep(100 * 1000);
        click_menu(file_menu, 1); // "Insert Disk Image..."
        std::string asked;
        for (int tries = 0; tries < 300 && asked.find("title ") == std::string::npos; tries++) {
            usleep(100 * 1000);
            asked = read_file(work / "portal.txt");
        }
        EXPECT_NE(asked.find("title Insert Disk Image\n"), std::string::npos) << asked;
        EXPECT_NE(asked.find("parent x11:"), std::string::npos) << asked;
        if (take) {
            EXPECT_EQ(wait_for_diag_row(x, win, v, 16, mounted), mounted);
        } else {
            // The cancel's Response has been sent; a few turns of the loop to take it.
            usleep(1000 * 1000);
            EXPECT_NE(diag_row(x, win, v, 16), mounted);
        }
        EXPECT_FALSE(screen_covered(x, win)) << "our own chooser came up too";
        x->xdotool({"key", "ctrl+q"});
        EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    }
}

// Where the portal is not to be had (a session bus without one, or one that
// refuses the call) our own chooser comes up at once and takes the file.
TEST_F(Window, InsertDiskImageFallsBackToOurChooserWithoutAPortal) {
    if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
    set_saved_scale(1);
    const fs::path image = work / "own.image";
    make_hfs_image(image, "Own", work);
    const std::string mounted = "  3   image       800 KB  writable  \"Own\"";
    for (const bool refusing : {false, true}) {
        SCOPED_TRACE(refusing ? "a portal that refuses" : "no portal on the bus");
        session_bus b;
        ASSERT_EQ(b.start(work, refusing ? std::vector<std::string>{"refuse"}
                                         : std::vector<std::string>{}),
                  "");
        launch(KESTROVA_DIAG_ROM, {}, {b.env(), "KESTROVA_FILE_CHOOSER=portal"});
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
        const view_rect v = view_now(false, 0);
        for (int tries = 0; tries < 100 && diag_row(x, win, v, 5).rfind("Clock", 0) != 0; tries++)
            usleep(100 * 1000);
        click_menu(file_menu, 1); // "Insert Disk Image..."
        ASSERT_TRUE(wait_for_cover(x, win, true)) << "no chooser";
        usleep(300 * 1000);
        x->xdotool({"type", image.string()});
        x->xdotool({"key", "Return"});
        EXPECT_EQ(wait_for_diag_row(x, win, v, 16, mounted), mounted);
        if (refusing) {
            EXPECT_NE(read_file(work / "portal.txt").find("title "), std::string::npos);
        }
        x->xdotool({"key", "ctrl+q"});
        EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    }
}

// Without a ROM the diagnostics ROM runs, and File > Choose ROM... takes
// one: a file too short to be a ROM is refused with the reason; a ROM
// program of ours is shown with its header's words, and once the question
// is answered it is copied into the data folder as ClassicROM and the
// machine restarts on it (the hello picture with its black frame).
TEST_F(Window, ChooseRomRefusesAShortFileAndRestartsOnAProgramOfOurs) {
    if (fs::exists(fs::path(KESTROVA_BINARY).parent_path() / "ClassicROM"))
        GTEST_SKIP() << "a ClassicROM beside the program would be taken first";
    set_saved_scale(1);
    std::ofstream(work / "short.rom", std::ios::binary) << std::string(1000, 'x');
    launch(nullptr);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    const view_rect v = view_now(false, 0);
    const std::string no_rom = "No Macintosh ROM found. To run Mac OS, put its 512 KB ROM image";
    ASSERT_EQ(wait_for_diag_row(x, win, v, 2, no_rom), no_rom);
    EXPECT_FALSE(screen_covered(x, win)) << "the screen says it: no alert needed";

    auto choose = [&](const fs::path &file) {
        click_menu(file_menu, 5); // "Choose ROM..."
        EXPECT_TRUE(wait_for_cover(x, win, true)) << "no chooser";
        usleep(300 * 1000);
        x->xdotool({"type", file.string()});
        x->xdotool({"key", "Return"});
        usleep(500 * 1000);
    };
    choose(work / "short.rom");
    EXPECT_TRUE(screen_covered(x, win)) << "no reason for the short file";
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(wait_for_cover(x, win, false));
    EXPECT_FALSE(fs::exists(work / "data" / "kestrova" / "ClassicROM"));

    choose(KESTROVA_HELLO_ROM);
    EXPECT_TRUE(screen_covered(x, win)) << "no question before the copy";
    x->xdotool({"key", "Return"});
    const std::vector<uint32_t> hello = settled_capture();
    const view_rect h = view_now(false, 0);
    ASSERT_FALSE(hello.empty());
    EXPECT_EQ(hello[size_t(h.y) * size_t(win.width) + size_t(h.x)], black)
        << "the machine did not restart on the chosen ROM";
    const std::string copied = read_file(work / "data" / "kestrova" / "ClassicROM");
    EXPECT_EQ(copied, read_file(KESTROVA_HELLO_ROM).substr(0, 512 * 1024));
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// Each item of the Help menu shows its text over the machine until Return.
TEST_F(Window, TheHelpMenuShowsTheKeyboardTheDocumentationAndAbout) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    wait_for_diag_ticks(x, win);
    for (int item = 0; item < 3; item++) {
        SCOPED_TRACE("item " + std::to_string(item));
        click_menu(help_menu, item);
        EXPECT_TRUE(wait_for_cover(x, win, true)) << "no text";
        EXPECT_TRUE(process_running(pid));
        x->xdotool({"key", "Return"});
        EXPECT_TRUE(wait_for_cover(x, win, false)) << "the text stayed";
    }
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// On a 1280 x 1024 display only 1x and 2x fit: a saved 4x opens at 2x, 3x
// and 4x are greyed (choosing one does nothing), 1x still works.
TEST_F(Window, OnlyTheScalesThatFitTheDisplayAreOffered) {
    x_display small(1280, 1024);
    if (!small.ok()) GTEST_SKIP() << small.why_not();
    x_display *const full_size = x;
    x = &small;
    struct put_back {
        x_display *&x, *was;
        ~put_back() { x = was; }
    } restore{x, full_size};
    set_saved_scale(4);
    launch(KESTROVA_HELLO_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    EXPECT_TRUE(wait_for_width(x, win, 2 * screen_width)) << win.width;
    settled_capture();
    click_menu(view_menu, 2); // "3x", greyed
    usleep(800 * 1000);
    x->window_info(win.id, win);
    EXPECT_EQ(win.width, 2 * screen_width) << "a scale that does not fit was taken";
    // A greyed item leaves its menu open: a click beside it closes it.
    x->xdotool({"mousemove", std::to_string(win.x + win.width - 20),
                std::to_string(win.y + win.height - 20), "click", "1"});
    usleep(300 * 1000);
    click_menu(view_menu, 0); // "1x"
    EXPECT_TRUE(wait_for_width(x, win, screen_width));
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// A start-up error is shown in the window as well as on standard error: a
// ROM named with -r that is not there. Return ends the run, with status 1.
// A disk image named that is not there is said over the running machine.
TEST_F(Window, AStartUpErrorIsShownInTheWindow) {
    set_saved_scale(1);
    const std::string missing = (work / "missing.rom").string();
    launch(missing.c_str());
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    EXPECT_TRUE(wait_for_cover(x, win, true)) << "no alert";
    EXPECT_TRUE(process_running(pid)) << "ended before the alert was read";
    x->xdotool({"key", "Return"});
    EXPECT_EQ(stop_status(), 1);
    EXPECT_NE(read_file(work / "output.txt").find("Cannot open " + missing), std::string::npos)
        << read_file(work / "output.txt");

    launch(KESTROVA_DIAG_ROM, {"-0", (work / "missing.img").string()});
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    EXPECT_TRUE(wait_for_cover(x, win, true)) << "no alert for the missing image";
    const std::string before = diag_ticks_row(x, win);
    std::string later = before;
    for (int tries = 0; tries < 50 && later == before; tries++, usleep(100 * 1000))
        later = diag_ticks_row(x, win);
    EXPECT_NE(later, before) << "the machine waited for the alert";
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(wait_for_cover(x, win, false));
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// A save that fails at a quit from the window is shown there before it
// closes (status 1 once it is dismissed); after a stop signal nobody need
// be at the window, and it closes at once. /dev/full takes no parameter RAM.
TEST_F(Window, AFailedSaveAtQuitIsShownUnlessAStopSignalEndedTheRun) {
    set_saved_scale(1);
    for (const quit_by quit : {quit_by::ctrl_q, quit_by::sigterm}) {
        SCOPED_TRACE(quit == quit_by::ctrl_q ? "Ctrl+Q" : "SIGTERM");
        launch(KESTROVA_DIAG_ROM, {"-p", "/dev/full"});
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
        wait_for_diag_ticks(x, win);
        if (quit == quit_by::sigterm) {
            kill(pid, SIGTERM);
            EXPECT_EQ(stop_status(), 1);
            continue;
        }
        x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + 200)});
        x->xdotool({"key", "ctrl+q"});
        EXPECT_TRUE(wait_for_cover(x, win, true)) << "no alert for the failed save";
        EXPECT_TRUE(process_running(pid)) << "closed before the alert was read";
        x->xdotool({"key", "Return"});
        EXPECT_EQ(stop_status(), 1);
        EXPECT_NE(read_file(work / "output.txt").find("Cannot save parameter RAM to /dev/full"),
                  std::string::npos)
            << read_file(work / "output.txt");
    }
}

// Started from the desktop, Kestrova opens no debug console until the
// debugger is entered; one that cannot be opened then is said in an alert,
// and the machine runs on without the debugger.
TEST_F(Window, FromTheDesktopTheConsoleOpensOnlyForTheDebuggerAndItsFailureIsAnAlert) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM, {},
           {"KESTROVA_DESKTOP_START=1", "KESTROVA_TERMINAL=" + (work / "no-terminal").string()});
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    wait_for_diag_ticks(x, win);
    EXPECT_FALSE(screen_covered(x, win)) << "something was said at the start";
    click_menu(file_menu, 6); // "Debugger"
    EXPECT_TRUE(wait_for_cover(x, win, true)) << "no alert for the console";
    const std::string before = diag_ticks_row(x, win);
    std::string later = before;
    for (int tries = 0; tries < 50 && later == before; tries++, usleep(100 * 1000))
        later = diag_ticks_row(x, win);
    EXPECT_NE(later, before) << "the machine stopped";
    x->xdotool({"key", "Return"});
    EXPECT_TRUE(wait_for_cover(x, win, false));
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    const std::string output = read_file(work / "output.txt");
    EXPECT_NE(output.find("Cannot open the debug console: cannot start the terminal program."),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("next PC"), std::string::npos) << "the debugger stopped all the same";
}

// Under a window manager (openbox: it names itself on the root, frames the
// window with a title bar of its own, gives the new window the focus and
// takes the full-screen request itself), on a 1280 x 1024 display. Skipped
// when openbox is missing, unless KESTROVA_REQUIRE_WINDOW_MANAGER=1 (CI)
// makes that a failure.
class WindowUnderManager : public Window {
  protected:
    static bool manager_up;

    static void SetUpTestSuite() {
        x = new x_display(1280, 1024);
        manager_up = x->ok() && x->start_window_manager();
    }
    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }
    void SetUp() override {
        if (!manager_up) {
            const char *required = std::getenv("KESTROVA_REQUIRE_WINDOW_MANAGER");
            if (required && std::string(required) == "1")
                FAIL() << "no window manager: " << x->why_not();
            GTEST_SKIP() << "window manager tests skipped: " << x->why_not();
        }
        Window::SetUp();
    }

    // Waits until the manager has framed the window and given it the
    // keyboard focus (xdotool's keys go to the focused window).
    bool managed() {
        int left, right, top, bottom;
        for (int tries = 0; tries < 300; tries++, usleep(100 * 1000))
            if (x->frame_extents(win.id, left, right, top, bottom) && top > 0 &&
                x->focused_window() == win.id)
                return x->window_info(win.id, win);
        return false;
    }
    // The title as the manager shows it: what it read from the window,
    // _NET_WM_NAME in UTF-8 or else WM_NAME in Latin-1.
    bool shown_title_becomes(const std::string &want) {
        for (int tries = 0; tries < 200; tries++, usleep(100 * 1000))
            if (x->utf8_property(win.id, "_NET_WM_VISIBLE_NAME") == want) return true;
        return false;
    }
    bool in_state(const std::string &atom) {
        const std::vector<std::string> state = x->atom_list(win.id, "_NET_WM_STATE");
        return std::find(state.begin(), state.end(), atom) != state.end();
    }
};

bool WindowUnderManager::manager_up = false;

// The title the desktop shows (the manager's _NET_WM_VISIBLE_NAME) says the
// pause and the frozen picture with their em dashes, and goes back to
// "Kestrova" when they end.
TEST_F(WindowUnderManager, ItsTitleShowsThePauseAndTheFrozenPictureInUTF8) {
    set_saved_scale(1);
    launch(KESTROVA_DIAG_ROM);
    ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    ASSERT_TRUE(managed()) << "the window manager did not take the window";
    wait_for_diag_ticks(x, win);
    EXPECT_TRUE(shown_title_becomes("Kestrova"));
    const struct {
        const char *key, *title;
    } cases[] = {{"Pause", "Kestrova \u2014 paused"},
                 {"Pause", "Kestrova"},
                 {"Scroll_Lock", "Kestrova \u2014 picture frozen (Scroll Lock)"},
                 {"Scroll_Lock", "Kestrova"}};
    for (const auto &c : cases) {
        x->xdotool({"key", c.key});
        EXPECT_TRUE(shown_title_becomes(c.title))
            << c.key << ": shown " << x->utf8_property(win.id, "_NET_WM_VISIBLE_NAME");
    }
    x->xdotool({"key", "ctrl+q"});
    EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
}

// F11 asks the manager for full screen: the window covers the display
// without its frame, the screen at the largest whole scale (2 here) centred
// on black, the menu bar hidden until the pointer touches the top edge; F11
// again gives the window back its frame, place and size.
TEST_F(WindowUnderManager, FullScreenCoversTheDisplayAndF11GoesBackToTheWindowsPlace) {
    set_saved_scale(1);
    start();
    ASSERT_TRUE(managed()) << "the window manager did not take the window";
    const std::vector<uint32_t> before = settled_capture();
    const x_window_info windowed = win;
    x->xdotool({"mousemove", std::to_string(win.x + 200), std::to_string(win.y + 200)});
    x->xdotool({"key", "F11"});
    ASSERT_TRUE(wait_for_width(x, win, 1280)) << "the window kept its size";
    for (int tries = 0; tries < 200 && (win.y != 0 || win.height != 1024); tries++)
        usleep(100 * 1000), x->window_info(win.id, win);
    EXPECT_EQ(win.x, 0);
    EXPECT_EQ(win.y, 0);
    EXPECT_EQ(win.height, 1024);
    EXPECT_TRUE(in_state("_NET_WM_STATE_FULLSCREEN")) << "not the manager's full screen";
    const std::vector<uint32_t> full = settled_capture(true);
    const x_window_info full_window = win;
    const view_rect v = view_now(true, 0);
    EXPECT_EQ(v.width, 2 * screen_width);
    EXPECT_EQ(not_black_around(full, win, v), 0) << "pixels around the screen that are not black";
    x->xdotool({"mousemove", "300", "0"});
    EXPECT_TRUE(bar_becomes(true)) << "no menu bar at the top edge";
    x->xdotool({"mousemove", "300", "400"});
    EXPECT_TRUE(bar_becomes(false)) << "the menu bar stayed";

    x->xdotool({"key", "F11"});
    ASSERT_TRUE(wait_for_width(x, win, screen_width)) << "full screen stayed";
    for (int tries = 0; tries < 200 && (win.x != windowed.x || win.y != windowed.y); tries++)
        usleep(100 * 1000), x->window_info(win.id, win);
    EXPECT_EQ(win.x, windowed.x);
    EXPECT_EQ(win.y, windowed.y);
    EXPECT_EQ(win.height, windowed.height);
    EXPECT_FALSE(in_state("_NET_WM_STATE_FULLSCREEN"));
    quit_and_expect_pictures_match_dump(before, windowed, full, full_window, v);
}

// The View menu offers the scales whose window fits the display with the
// manager's frame around it, the others greyed: on 1280 x 1024 the 3x and
// 4x windows are too wide (a saved 4x opens at 2x); on 1100 x 732 the 2x
// window's 722 rows would fit, but not with the frame's title bar.
TEST_F(WindowUnderManager, OnlyTheScalesThatFitTheDisplayWithTheFrameAreOffered) {
    const struct {
        int width, height, saved, opens_at, largest_offered;
    } cases[] = {{1280, 1024, 4, 2, 2}, {1100, 732, 1, 1, 1}};
    x_display *const suites = x;
    struct put_back {
        x_display *&x, *was;
        ~put_back() { x = was; }
    } restore{x, suites};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        x_display display(c.width, c.height);
        ASSERT_TRUE(display.ok() && display.start_window_manager()) << display.why_not();
        x = &display;
        set_saved_scale(c.saved);
        start();
        ASSERT_TRUE(managed()) << "the window manager did not take the window";
        EXPECT_TRUE(wait_for_width(x, win, c.opens_at * screen_width)) << win.width;
        settled_capture();
        std::vector<bool> want, offered;
        for (int s = 1; s <= 4; s++)
            want.push_back(s <= c.largest_offered);
        // Checked once a second, and the frame is known once drawn: given
        // a minute.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((offered = scales_offered()) != want && std::chrono::steady_clock::now() < until)
            usleep(500 * 1000);
        EXPECT_EQ(offered, want);
        x->xdotool({"key", "ctrl+q"});
        EXPECT_EQ(stop_status(), 0) << read_file(work / "output.txt");
    }
}

} // namespace
