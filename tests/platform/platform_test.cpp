// Host services: the program's folder, monotonic time, the emulated clock
// offset (the host clock is never set), starting a program without a shell.
#include <gtest/gtest.h>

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

// The default files stay beside the program when its folder can be
// written; an installed copy's go to the user's data folder.
TEST(Platform, TheDefaultFilesFolder) {
    // Folders under the temporary folder stand for the program's, the data
    // folder and the home folder; none of them needs to exist.
    const std::string tmp = std::filesystem::temp_directory_path().string();
    const std::string program = tmp + "/k/bin", data = tmp + "/data", home = tmp + "/home";
    const struct {
        bool writable;
        const char *xdg, *home;
        std::string expected;
    } cases[] = {
        {true, data.c_str(), home.c_str(), program},
        {false, data.c_str(), home.c_str(), data + "/kestrova"},
        {false, nullptr, home.c_str(), home + "/.local/share/kestrova"},
        {false, "relative/data", home.c_str(), home + "/.local/share/kestrova"},
        {false, "", home.c_str(), home + "/.local/share/kestrova"},
        {false, nullptr, nullptr, program},
        {false, nullptr, "relative", program},
    };
    for (const auto &c : cases)
        EXPECT_EQ(choose_defaults_folder(program, c.writable, c.xdg, c.home), c.expected)
            << c.writable << " " << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    EXPECT_EQ(choose_defaults_folder("", false, data.c_str(), home.c_str()), "");
}
