// A private X server (Xvfb) for the window tests, with a window manager
// when a test asks for one, and what the tests do on it: find a top-level
// window by its title, read its geometry and pixels,
// press its close box (WM_DELETE_WINDOW, as a window manager would), and
// drive the pointer and keyboard with xdotool.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct x_window_info {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string title;
};

class x_display {
  public:
    // Starts Xvfb on a display number it finds free, with a screen of this
    // size (by default room for the window at 4x, 2048 x 1444, at (80,
    // 60)); ok() says whether that worked (why_not() says why not).
    explicit x_display(int screen_width = 2200, int screen_height = 1600);
    ~x_display();
    bool ok() const { return display != nullptr; }
    const std::string &why_not() const { return failure; }
    const std::string &name() const { return display_name; }

    // The mapped top-level window whose title starts with prefix; waits up
    // to timeout_seconds for it (a guard against a hung start).
    bool find_window(const std::string &prefix, x_window_info &out, int timeout_seconds);
    bool window_info(unsigned long id, x_window_info &out);
    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<uint32_t> capture(const x_window_info &w);
    void close_box(unsigned long id);
    // Drops the file onto the window's middle, as a file manager would;
    // false when the window did not take it.
    bool drop_file(const x_window_info &w, const std::string &path);
    // The pointer's image now: its size, hot spot and 0xAARRGGBB pixels.
    struct cursor_image {
        int width = 0, height = 0, hot_x = 0, hot_y = 0;
        std::vector<uint32_t> argb;
    };
    cursor_image cursor();
    // The size of the server's screen.
    void screen_size(int &width, int &height);
    // A plain top-level window of the test's own, mapped, which can take
    // the keyboard focus away from the window under test.
    unsigned long create_window(int x, int y, int width, int height);
    void destroy_window(unsigned long id);
    // Gives the window the keyboard focus, as a window manager would when
    // it is clicked.
    void focus(unsigned long id);
    // A key's press and release sent straight to the window, whichever has
    // the focus (xdotool's keys go to the focused one); keysym as "k".
    void send_key(unsigned long id, const std::string &keysym);
    // The window's _NET_WM_ICON as it stands: width, height, then the
    // 0xAARRGGBB pixels row by row (for each icon it holds); empty when unset.
    std::vector<uint32_t> icon(unsigned long id);
    // Runs xdotool with these arguments on this display; its exit status.
    int xdotool(const std::vector<std::string> &args);

    // Starts a window manager on the display (openbox, with the settings it
    // is installed with, none of the user's) and waits until it has named
    // itself on the root window and offers full screen (_NET_SUPPORTED
    // lists _NET_WM_STATE_FULLSCREEN); false with why_not() otherwise.
    bool start_window_manager();
    // A window's UTF-8 text property (_NET_WM_VISIBLE_NAME: the title as a
    // window manager shows it); empty when unset.
    std::string utf8_property(unsigned long id, const std::string &name);
    // The names of the atoms in a window's list property (_NET_WM_STATE).
    std::vector<std::string> atom_list(unsigned long id, const std::string &name);
    // The frame the window manager drew around the window
    // (_NET_FRAME_EXTENTS); false while it has not framed it.
    bool frame_extents(unsigned long id, int &left, int &right, int &top, int &bottom);
    // The window that has the keyboard focus.
    unsigned long focused_window();

  private:
    void *display = nullptr; // Display *
    int server_pid = -1;
    int manager_pid = -1;
    std::string manager_home; // the window manager's own settings folder
    std::string display_name;
    std::string failure;
};

// Holds the CLIPBOARD selection of the display with this text, as a desktop
// program that copied it would: answers every request for it (as UTF-8 or
// Latin-1 text, and the list of targets) until it is destroyed.
class x_clipboard {
  public:
    x_clipboard(const std::string &display_name, const std::string &utf8);
    ~x_clipboard();
    bool ok() const { return owned; }

  private:
    void serve();

    void *display = nullptr; // Display *, a connection of its own
    unsigned long window = 0;
    std::string text;
    bool owned = false;
    int stop_pipe[2] = {-1, -1};
    std::thread server;
};

// A child process with extra environment variables and a working folder.
int start_process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &folder, const std::string &output_file);
// Waits up to timeout_seconds for the child; its exit status, or -1 when it
// did not end normally in time (it is then killed).
int wait_process(int pid, int timeout_seconds);
// Whether the child is still running.
bool process_running(int pid);
// An 8-bit RGB PNG of 0xRRGGBB pixels (for the README's picture).
bool write_png(const std::string &path, const std::vector<uint32_t> &rgb, int width, int height);
