// The diagnostics ROM in the window on a private X server, driven like a
// user drives it with xdotool: keys typed into the view reach the echo
// line, the pointer's place and the held button reach the mouse line, and
// "Mount Floppy Disk" after a disk went into the floppy drive mounts it, and
// a folder named in "Share Folder..." becomes drive 7.
// The screen dump at the end is read back as text. Then typing as people
// type: fast, with doubled letters and Shift, with the pointer elsewhere,
// and the clipboard pasted as keystrokes. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <unistd.h>

#include "diag_screen.h"
#include "support/x_display.h"

namespace fs = std::filesystem;

namespace {

constexpr int screen_height = 342;

std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> dumped_screen(const fs::path &p) {
    const std::string dump = read_file(p), header = "P4\n512 342\n";
    if (dump.size() != header.size() + 64 * screen_height || dump.rfind(header, 0) != 0) return {};
    return std::vector<uint8_t>(dump.begin() + long(header.size()), dump.end());
}

// The rows of the diagnostics screen that the emulator's RAM shows now,
// read from the window's pixels at scale 1 (black 0x000000).
std::vector<std::string> window_text(x_display &x, x_window_info &win) {
    x.window_info(win.id, win);
    const std::vector<uint32_t> pixels = x.capture(win);
    const int top = win.height - screen_height;
    std::vector<uint8_t> screen(64 * screen_height, 0);
    if (pixels.size() != size_t(win.width) * size_t(win.height) || top < 0) return {};
    for (int y = 0; y < screen_height; y++)
        for (int px = 0; px < 512; px++)
            if (pixels[size_t(top + y) * size_t(win.width) + size_t(px)] == 0)
                screen[size_t(y * 64 + px / 8)] |= uint8_t(0x80 >> (px % 8));
    return diag_screen_text(screen);
}

// Waits until row `row` of the window reads `want`: the guard against a
// hung machine, not a measurement.
bool wait_for_row(x_display &x, x_window_info &win, int row, const std::string &want) {
    for (int tries = 0; tries < 100; tries++, usleep(100 * 1000)) {
        const std::vector<std::string> text = window_text(x, win);
        if (text.size() > size_t(row) && text[size_t(row)] == want) return true;
    }
    return false;
}

TEST(DiagWindow, KeysMouseButtonAndMountFloppyReachTheMachine) {
    x_display x;
    if (!x.ok()) GTEST_SKIP() << "window tests skipped: " << x.why_not();
    const fs::path work =
        fs::temp_directory_path() / ("kestrova-diag-window-" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "config" / "kestrova");
    std::ofstream(work / "config" / "kestrova" / "settings") << "scale 1\n";
    const fs::path image = work / "disk.image", floppy = work / "floppy.image";
    std::ofstream(image, std::ios::binary) << std::string(1440 * 1024, '\0');
    const std::string hformat = "HOME='" + work.string() + "' hformat -l 'Mounted Later' '" +
                                image.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(hformat.c_str()), 0) << "hformat failed (is hfsutils installed?)";
    std::ofstream(floppy, std::ios::binary).flush(); // the drive is empty at start

    const int pid = start_process(
        {KESTROVA_BINARY, "-r", KESTROVA_DIAG_ROM, "-p", (work / "PRAM").string()},
        {"DISPLAY=" + x.name(), "XDG_CONFIG_HOME=" + (work / "config").string(),
         "XDG_DATA_HOME=" + (work / "data").string(), "KESTROVA_SCREEN_DUMP=screen.pbm",
         "KESTROVA_HEADLESS=0", "KESTROVA_FLOPPY=" + floppy.string(), "SDL_RENDER_DRIVER=software",
         "LSAN_OPTIONS=suppressions=" KESTROVA_LSAN_SUPPRESSIONS},
        work.string(), (work / "output.txt").string());
    x_window_info win;
    ASSERT_TRUE(x.find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    ASSERT_TRUE(wait_for_row(x, win, 16, "  1   floppy  no disk"))
        << read_file(work / "output.txt");

    // The floppy first: the menu takes the pointer away.
    fs::copy_file(image, floppy, fs::copy_options::overwrite_existing);
    x.xdotool({"mousemove", std::to_string(win.x + 18), std::to_string(win.y + 9), "click", "1"});
    usleep(300 * 1000);
    // "Mount Floppy Disk", the File menu's fourth item.
    x.xdotool({"mousemove", std::to_string(win.x + 38), std::to_string(win.y + 84), "click", "1"});
    EXPECT_TRUE(wait_for_row(x, win, 16, "  1   floppy     1440 KB  locked    \"Mounted Later\""));

    // Into the view, each key held long enough for the frame work to see it.
    const int top = win.height - screen_height;
    x.xdotool({"mousemove", std::to_string(win.x + 300), std::to_string(win.y + top + 200)});
    usleep(300 * 1000);
    for (const char *step :
         {"keydown k", "keyup k", "keydown shift", "keydown o", "keyup o", "keyup shift",
          "keydown space", "keyup space", "keydown 7", "keyup 7"}) {
        const std::string s(step);
        x.xdotool({s.substr(0, s.find(' ')), s.substr(s.find(' ') + 1)});
        usleep(150 * 1000);
    }
    EXPECT_TRUE(wait_for_row(x, win, 10, "Typed      kO 7_"));
    x.xdotool({"mousedown", "1"});
    EXPECT_TRUE(wait_for_row(x, win, 8, "Mouse      x 300  y 200  button down"));
    x.xdotool({"mouseup", "1"});
    EXPECT_TRUE(wait_for_row(x, win, 8, "Mouse      x 300  y 200  button up"));

    kill(pid, SIGTERM);
    EXPECT_EQ(wait_process(pid, 30), 0) << read_file(work / "output.txt");
    const std::vector<std::string> text = diag_screen_text(dumped_screen(work / "screen.pbm"));
    ASSERT_EQ(text.size(), 24u) << "no screen dump";
    EXPECT_EQ(text[9], "Keys       k 28  shift 38  O 1F  space 31  7 1A");
    EXPECT_EQ(text[10], "Typed      kO 7_");
    if (!HasFailure()) fs::remove_all(work);
}

// The diagnostics ROM at scale 1 with the pointer over its screen, once its
// system runs; what its "Typed" row shows.
class DiagTyping : public ::testing::Test {
  protected:
    static x_display *x;
    fs::path work;
    int pid = -1;
    x_window_info win;
    int top = 0;

    static void SetUpTestSuite() { x = new x_display; }
    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }
    void SetUp() override {
        if (!x->ok()) GTEST_SKIP() << "window tests skipped: " << x->why_not();
        work = fs::temp_directory_path() /
               ("kestrova-diag-typing-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work / "config" / "kestrova");
        std::ofstream(work / "config" / "kestrova" / "settings") << "scale 1\n";
        pid = start_process(
            {KESTROVA_BINARY, "-r", KESTROVA_DIAG_ROM, "-p", (work / "PRAM").string()},
            {"DISPLAY=" + x->name(), "XDG_CONFIG_HOME=" + (work / "config").string(),
             "XDG_DATA_HOME=" + (work / "data").string(), "KESTROVA_HEADLESS=0",
             "SDL_RENDER_DRIVER=software", "LSAN_OPTIONS=suppressions=" KESTROVA_LSAN_SUPPRESSIONS},
            work.string(), (work / "output.txt").string());
        ASSERT_TRUE(x->find_window("Kestrova", win, 30)) << output();
        top = win.height - screen_height;
        for (int tries = 0; tries < 100 && row(5).rfind("Clock", 0) != 0; tries++)
            usleep(100 * 1000);
        ASSERT_EQ(row(5).rfind("Clock", 0), 0u) << "the system did not start\n" << output();
        point_at_screen();
    }
    void TearDown() override {
        if (pid > 0 && process_running(pid)) {
            kill(pid, SIGKILL);
            wait_process(pid, 5);
        }
        if (!work.empty() && !HasFailure()) fs::remove_all(work);
    }

    std::string output() { return read_file(work / "output.txt"); }
    std::string row(int r) {
        const std::vector<std::string> text = window_text(*x, win);
        return text.size() > size_t(r) ? text[size_t(r)] : std::string();
    }
    void point_at_screen() {
        x->xdotool({"mousemove", std::to_string(win.x + 300), std::to_string(win.y + top + 200)});
    }
    // The row once it shows this text (a guard against a hung machine, not a
    // measurement), or as it was last.
    std::string typed_becomes(const std::string &text) {
        const std::string want = "Typed      " + text + "_";
        std::string now = row(10);
        for (int tries = 0; tries < 100 && now != want; tries++, usleep(100 * 1000))
            now = row(10);
        return now;
    }
    void quit() {
        x->close_box(win.id);
        EXPECT_EQ(wait_process(pid, 30), 0) << output();
    }
};

x_display *DiagTyping::x = nullptr;

// Mixed case, punctuation and doubled letters, 12 ms a key: every press
// and release in order, Shift with its letters.
TEST_F(DiagTyping, FastTypingArrivesExactly) {
    const std::string text = "Hello, Mac 123! aallbbccddee [x+y]=z; \"ok\"? |_";
    x->xdotool({"type", "--delay", "12", text});
    EXPECT_EQ(typed_becomes(text), "Typed      " + text + "_");
    quit();
}

// Nothing merged: a key pressed and released twice within a tick (3 ms
// between the transitions) is typed twice; Shift 10 ms before a letter
// makes it a capital, every time. (Closer than 2 ms, the host's own
// keyboard code takes a release and a press for auto-repeat: no hand is
// that fast.)
TEST_F(DiagTyping, TwoTapsInATickAndShiftJustBeforeALetter) {
    x->xdotool({"key", "--delay", "6", "d", "d"});
    x->xdotool({"key", "--delay", "6", "o", "o"});
    EXPECT_EQ(typed_becomes("ddoo"), "Typed      ddoo_");
    for (int i = 0; i < 5; i++)
        x->xdotool({"keydown", "shift", "sleep", "0.01", "key", "a", "keyup", "shift"});
    EXPECT_EQ(typed_becomes("ddooAAAAA"), "Typed      ddooAAAAA_");
    quit();
}

// Keys typed with the pointer over the menu bar are dropped, not kept for
// when it comes back: what comes after them arrives alone.
TEST_F(DiagTyping, TextTypedOverTheMenuBarNeverArrives) {
    x->xdotool({"mousemove", std::to_string(win.x + 300), std::to_string(win.y + 5)});
    x->xdotool({"type", "--delay", "12", "zxcv"});
    point_at_screen();
    x->xdotool({"type", "q"});
    EXPECT_EQ(typed_becomes("q"), "Typed      q_");
    quit();
}

// A menu closed by a click over the screen gives the keys back to the
// Macintosh at once, though the pointer has not moved since it came over
// the screen (the menu covered the screen then). Also after the About box,
// dismissed with Return while the pointer stays where it was.
TEST_F(DiagTyping, KeysArriveAtOnceWhenAMenuOrAlertOverTheScreenCloses) {
    // The File menu's title, drawn highlighted (blue) while its menu is open.
    auto file_menu_open = [&] {
        x->window_info(win.id, win);
        const std::vector<uint32_t> p = x->capture(win);
        for (int dx = -6; dx <= 6; dx++) {
            const size_t at = size_t(2 * win.width + 25 + dx);
            if (at < p.size() && int(p[at] & 0xFF) > int(p[at] >> 16) + 40) return true;
        }
        return false;
    };
    // An alert dims the screen: its bottom left corner is white otherwise.
    auto dimmed = [&] {
        x->window_info(win.id, win);
        const std::vector<uint32_t> p = x->capture(win);
        const size_t corner = size_t((win.height - 2) * win.width + 1);
        return p.size() > corner && p[corner] != 0xFFFFFF;
    };
    // Guards against a loaded host, not measurements.
    auto becomes = [&](auto what, bool want) {
        for (int tries = 0; tries < 200 && what() != want; tries++)
            usleep(100 * 1000);
        return what() == want;
    };
    auto menu_becomes = [&](bool open) { return becomes(file_menu_open, open); };
    const std::string at_x = std::to_string(win.x + 300), at_y = std::to_string(win.y + top + 200);
    x->xdotool({"mousemove", std::to_string(win.x + 25), std::to_string(win.y + 9), "click", "1"});
    ASSERT_TRUE(menu_becomes(true));
    x->xdotool({"mousemove", at_x, at_y, "click", "1"});
    ASSERT_TRUE(menu_becomes(false));
    x->xdotool({"type", "q"});
    EXPECT_EQ(typed_becomes("q"), "Typed      q_");

    // File > About Kestrova..., its alert over the screen; the pointer moves
    // under it, then Return closes it.
    x->xdotool({"mousemove", std::to_string(win.x + 25), std::to_string(win.y + 9), "click", "1"});
    ASSERT_TRUE(menu_becomes(true));
    x->xdotool({"mousemove", std::to_string(win.x + 45), std::to_string(win.y + 33), "click", "1"});
    ASSERT_TRUE(becomes(dimmed, true)) << "no About box";
    x->xdotool({"mousemove", at_x, at_y});
    x->xdotool({"type", "z"});
    x->xdotool({"key", "Return"});
    ASSERT_TRUE(becomes(dimmed, false)) << "the About box stayed";
    x->xdotool({"type", "w"});
    EXPECT_EQ(typed_becomes("qw"), "Typed      qw_");
    quit();
}

// Edit > Paste as Keystrokes by its shortcut: the clipboard's 40 characters,
// a tab and a newline among them, typed exactly; the row then keeps the
// last 52 characters of all that was typed.
TEST_F(DiagTyping, AClipboardPastedAsKeystrokesArrivesExactly) {
    const std::string text = "Pasted:\t40 chars, MiXeD & \"quoted\" (ok)\n";
    ASSERT_EQ(text.size(), 40u);
    x_clipboard clipboard(x->name(), text);
    ASSERT_TRUE(clipboard.ok());
    x->xdotool({"key", "ctrl+shift+v"});
    std::string shown = text; // Return reads back as the Macintosh's CR
    shown.back() = '\r';
    EXPECT_EQ(typed_becomes(shown), "Typed      " + shown + "_") << output();
    x->xdotool({"type", "--delay", "12", "0123456789abc"});
    const std::string all = shown + "0123456789abc";
    EXPECT_EQ(typed_becomes(all.substr(all.size() - 52)), "Typed      " + all.substr(1) + "_");
    quit();
}

// File > Share Folder... asks for the folder's path; the folder becomes a
// drive named after it, and the settings keep the path for the next time.
TEST(DiagWindow, ShareFolderMountsTheTypedFolder) {
    x_display x;
    if (!x.ok()) GTEST_SKIP() << "window tests skipped: " << x.why_not();
    const fs::path work =
        fs::temp_directory_path() / ("kestrova-diag-share-" + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "config" / "kestrova");
    std::ofstream(work / "config" / "kestrova" / "settings") << "scale 1\n";
    const fs::path folder = work / "Typed Share";
    fs::create_directories(folder);
    std::ofstream(folder / "hello.txt") << "hello";

    const int pid = start_process(
        {KESTROVA_BINARY, "-r", KESTROVA_DIAG_ROM, "-p", (work / "PRAM").string()},
        // No floppy: the default drive, which a test machine lacks (a floppy
        // named that is not there would be an alert over the screen).
        {"DISPLAY=" + x.name(), "XDG_CONFIG_HOME=" + (work / "config").string(),
         "XDG_DATA_HOME=" + (work / "data").string(), "KESTROVA_HEADLESS=0",
         "SDL_RENDER_DRIVER=software", "LSAN_OPTIONS=suppressions=" KESTROVA_LSAN_SUPPRESSIONS},
        work.string(), (work / "output.txt").string());
    x_window_info win;
    ASSERT_TRUE(x.find_window("Kestrova", win, 30)) << read_file(work / "output.txt");
    ASSERT_TRUE(wait_for_row(x, win, 16, "  -   floppy  no floppy drive"))
        << read_file(work / "output.txt");

    // An open menu's title is drawn highlighted (blue); a prompt (or an
    // alert) dims the screen around it, the bottom left corner too, which is
    // white otherwise. On a loaded host each takes a while to show.
    const auto file_menu_open = [&] {
        const std::vector<uint32_t> p = x.capture(win);
        for (int dx = -6; dx <= 6; dx++) {
            const size_t at = size_t(2 * win.width + 18 + dx);
            if (at >= p.size()) return false;
            if (int(p[at] & 0xFF) > int(p[at] >> 16) + 40) return true;
        }
        return false;
    };
    const auto dimmed = [&] {
        const std::vector<uint32_t> p = x.capture(win);
        const size_t corner = size_t((win.height - 2) * win.width + 1);
        return p.size() > corner && p[corner] != 0xFFFFFF;
    };
    const auto wait_until = [&](auto condition) {
        for (int tries = 0; tries < 200; tries++, usleep(100 * 1000))
            if (condition()) return true;
        return false;
    };
    // A click the loaded host lost is made again: an attempt whose menu or
    // prompt never came, or whose typing went astray, starts afresh.
    bool listed = false;
    std::string row;
    for (int attempt = 0; attempt < 3 && !listed; attempt++) {
        if (dimmed()) { // what the attempt before left open
            x.xdotool({"key", "Escape"});
            wait_until([&] { return !dimmed(); });
        }
        x.xdotool(
            {"mousemove", std::to_string(win.x + 18), std::to_string(win.y + 9), "click", "1"});
        if (!wait_until(file_menu_open)) continue;
        usleep(200 * 1000);
        x.xdotool(
            {"mousemove", std::to_string(win.x + 38), std::to_string(win.y + 101), "click", "1"});
        if (!wait_until(dimmed)) continue;
        usleep(500 * 1000); // the text field takes the keyboard the frame after
        x.xdotool({"type", "--delay", "20", folder.string()});
        usleep(300 * 1000);
        x.xdotool({"key", "Return"});
        for (int tries = 0; tries < 200 && !listed; tries++, usleep(100 * 1000)) {
            const std::vector<std::string> text = window_text(x, win);
            row = text.size() > 16 ? text[16] : "";
            listed = row.rfind("  7   image ", 0) == 0 &&
                     row.find(" KB  writable  \"Typed Share\"") != std::string::npos;
        }
    }
    EXPECT_TRUE(listed) << row << "\n" << read_file(work / "output.txt");
    EXPECT_NE(
        read_file(work / "config" / "kestrova" / "settings").find("shared " + folder.string()),
        std::string::npos);

    kill(pid, SIGTERM);
    EXPECT_EQ(wait_process(pid, 30), 0) << read_file(work / "output.txt");
    EXPECT_EQ(read_file(folder / "hello.txt"), "hello");
    if (!HasFailure()) fs::remove_all(work);
}

// A long paste stops at Escape, and at the shortcut again: the title says
// how far it got, and that is what arrived. While a paste types, the keys
// are its own; a key typed after the stop arrives right behind it.
TEST_F(DiagTyping, EscapeOrTheShortcutAgainEndsAPaste) {
    std::string text;
    for (int i = 0; i < 300; i++)
        text += char('a' + i % 26);
    x_clipboard clipboard(x->name(), text);
    ASSERT_TRUE(clipboard.ok());
    std::string so_far;
    for (const char *stop : {"Escape", "ctrl+shift+v"}) {
        SCOPED_TRACE(stop);
        x->xdotool({"key", "ctrl+shift+v"});
        for (int tries = 0; tries < 100 && row(10).size() < so_far.size() + 20; tries++)
            usleep(50 * 1000);
        x->xdotool({"key", stop});
        const std::string prefix = "Kestrova - pasting stopped after ";
        x_window_info now;
        for (int tries = 0; tries < 100 && now.title.rfind(prefix, 0) != 0; tries++) {
            usleep(50 * 1000);
            x->window_info(win.id, now);
        }
        ASSERT_EQ(now.title.rfind(prefix, 0), 0u) << now.title;
        const int typed = std::atoi(now.title.c_str() + prefix.size());
        EXPECT_NE(now.title.find(" of 300 characters"), std::string::npos) << now.title;
        ASSERT_GT(typed, 0);
        ASSERT_LT(typed, 300);
        x->xdotool({"key", "X"});
        so_far += text.substr(0, size_t(typed)) + "X";
        const std::string shown = so_far.substr(so_far.size() > 52 ? so_far.size() - 52 : 0);
        EXPECT_EQ(typed_becomes(shown), "Typed      " + shown + "_");
    }
    quit();
}

// A one-button machine: the host's right and middle buttons press it too,
// and it is up once the last host button is.
TEST_F(DiagTyping, EveryHostButtonIsTheMacintoshsButton) {
    auto mouse_row_becomes = [&](const std::string &want) {
        std::string now = row(8);
        for (int tries = 0; tries < 100 && now != want; tries++, usleep(100 * 1000))
            now = row(8);
        return now;
    };
    const std::string down = "Mouse      x 300  y 200  button down";
    const std::string up = "Mouse      x 300  y 200  button up";
    for (const char *button : {"3", "2"}) {
        SCOPED_TRACE(button);
        x->xdotool({"mousedown", button});
        EXPECT_EQ(mouse_row_becomes(down), down);
        x->xdotool({"mouseup", button});
        EXPECT_EQ(mouse_row_becomes(up), up);
    }
    x->xdotool({"mousedown", "1"});
    x->xdotool({"mousedown", "3"});
    x->xdotool({"mouseup", "1"});
    x->xdotool({"key", "h"}); // once it shows, the button's transitions before it have arrived
    EXPECT_EQ(typed_becomes("h"), "Typed      h_");
    EXPECT_EQ(row(8), down) << "the right button still holds it";
    x->xdotool({"mouseup", "3"});
    EXPECT_EQ(mouse_row_becomes(up), up);
    quit();
}

} // namespace
