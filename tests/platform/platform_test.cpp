// Host services: the program's folder, monotonic time, the emulated clock
// offset (the host clock is never set), starting a program without a shell.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

TEST(Platform, ExecutableFolderHoldsThisTest) {
    const std::string folder = executable_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(access((folder + "/platform_tests").c_str(), X_OK), 0) << folder;
}

TEST(Platform, SystemTimeIsMonotonicAndSnoozeSleeps) {
    const int64_t t0 = system_time();
    snooze(2000);
    const int64_t t1 = system_time();
    EXPECT_GE(t1 - t0, 2000);
}

TEST(Platform, SettingTheClockKeepsAnOffsetOnly) {
    const int64_t host_before = time(nullptr);
    set_real_time_clock(host_before - 86400);
    EXPECT_NEAR(double(real_time_clock()), double(host_before - 86400), 2.0);
    EXPECT_NEAR(double(time(nullptr)), double(host_before), 2.0); // the host clock is untouched
    set_real_time_clock(time(nullptr));
    EXPECT_NEAR(double(real_time_clock()), double(time(nullptr)), 2.0);
}

TEST(Platform, LaunchProgramPassesArgumentsWhole) {
    // A shell would split or expand this argument; the launcher must not.
    const std::string marker = "/tmp/kestrova launch; echo bad";
    const int pid = launch_program({"test", "-n", marker});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(launch_program({"/nonexistent/program"}), -1);
}

// The default files live in the user's data folder: an absolute
// XDG_DATA_HOME, else the home's .local/share.
TEST(Platform, TheDataFolder) {
    const struct {
        const char *xdg, *home;
        std::string expected;
    } cases[] = {
        {"/x/data", "/x/home", "/x/data/kestrova"},
        {nullptr, "/x/home", "/x/home/.local/share/kestrova"},
        {"relative/data", "/x/home", "/x/home/.local/share/kestrova"},
        {"", "/x/home", "/x/home/.local/share/kestrova"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(data_folder_path(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
}

// The folder is made with its parents when missing; one that cannot be made
// (a file stands in its way) gives nothing, and the reason.
TEST(Platform, TheDataFolderIsMadeWhenMissing) {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("kestrova-data-" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    const char *saved = std::getenv("XDG_DATA_HOME");
    const std::string kept = saved ? saved : "";
    setenv("XDG_DATA_HOME", (base / "deep" / "share").c_str(), 1);
    EXPECT_EQ(user_data_folder(), (base / "deep" / "share" / "kestrova").string());
    EXPECT_TRUE(std::filesystem::is_directory(base / "deep" / "share" / "kestrova"));
    std::filesystem::create_directories(base / "blocked");
    {
        std::FILE *f = std::fopen((base / "blocked" / "kestrova").c_str(), "w");
        std::fclose(f);
    }
    setenv("XDG_DATA_HOME", (base / "blocked").c_str(), 1);
    errno = 0;
    EXPECT_EQ(user_data_folder(), "");
    EXPECT_NE(errno, 0);
    if (saved)
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(base);
}
