// The debug console in a real terminal window: xterm on a private X server
// (Xvfb) stands in for the desktop's x-terminal-emulator. The window must
// bear the console's title, carry what is typed in it to the debugger, and
// stay until the user has read the end. Skipped when Xvfb or xterm is
// missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/x_display.h"

namespace {

TEST(DebugConsoleWindow, XtermCarriesTheSessionAndStaysUntilReturn) {
    if (access("/usr/bin/xterm", X_OK) != 0)
        GTEST_SKIP() << "console window test skipped: xterm is not installed "
                        "(tools/install-deps installs it)";
    x_display x;
    if (!x.ok()) GTEST_SKIP() << "console window test skipped: " << x.why_not();

    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-console-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::string dir = pattern, run = dir + "/run";
    std::filesystem::create_directory(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);

    const int pid =
        start_process({KESTROVA_BINARY, "-D", "-r", DEBUG_PROGRAM_ROM, "-p", dir + "/PRAM"},
                      {"DISPLAY=" + x.name(), "KESTROVA_HEADLESS=1", "KESTROVA_DESKTOP_START=1",
                       "KESTROVA_TERMINAL=/usr/bin/xterm", "XDG_RUNTIME_DIR=" + run},
                      dir, dir + "/output.txt");
    x_window_info console;
    ASSERT_TRUE(x.find_window("Kestrova Debug", console, 30)) << "no console window";
    EXPECT_EQ(console.title, "Kestrova Debug");

    // Typed into the window: the debugger reads q and the emulator ends in
    // order, parameter RAM saved.
    ASSERT_EQ(x.xdotool({"windowfocus", "--sync", std::to_string(console.id)}), 0);
    ASSERT_EQ(x.xdotool({"type", "--delay", "20", "r"}), 0);
    ASSERT_EQ(x.xdotool({"key", "Return"}), 0);
    ASSERT_EQ(x.xdotool({"type", "--delay", "20", "q"}), 0);
    ASSERT_EQ(x.xdotool({"key", "Return"}), 0);
    EXPECT_EQ(wait_process(pid, 60), 0);
    EXPECT_EQ(std::filesystem::file_size(dir + "/PRAM"), 256u);
    EXPECT_TRUE(std::filesystem::is_empty(run)) << "the pipes are removed";

    // The window waits for Return, then goes.
    x_window_info still;
    EXPECT_TRUE(x.window_info(console.id, still)) << "the window closed before Return";
    ASSERT_EQ(x.xdotool({"key", "Return"}), 0);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; i++) {
        gone = !x.window_info(console.id, still);
        if (!gone) usleep(50000);
    }
    EXPECT_TRUE(gone) << "the console window stayed after Return";
    std::filesystem::remove_all(dir);
}

} // namespace
