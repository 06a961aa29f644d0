// The command line: option string, buffers, defaults and the usage text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "shell/options.h"

namespace {

// Feeds made-up argument lists to the command line scanner and checks the global settings it
// leaves behind. Each run through the helper starts from a reset, so no option carries over from
// one list to the next, and the tests read the settings after the helper's own strings are gone.
// Cases that end the process run as death tests instead. The last test adds the second step, which
// turns given relative paths into final ones using real files in two folders.
void parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrova");
    std::vector<char *> argv;
    // The pointers are taken by reference and only after the insert above, which can move the
    // strings.
    for (auto &a : args)
        argv.push_back(a.data());
    // As in main, argv ends with a null pointer that argc does not count.
    argv.push_back(nullptr);
    reset_options();
    testing::internal::CaptureStderr(); // getopt's own diagnostics
    scan_command_line(int(args.size()), argv.data());
    testing::internal::GetCapturedStderr();
}

TEST(Options, DefaultsStandWithoutArguments) {
    parse({});
    EXPECT_STREQ(rom_path, "ClassicROM");
    EXPECT_STREQ(pram_path, "PRAM");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(std::string(image_paths[i]), "fd" + std::to_string(i) + ".image");
    EXPECT_EQ(frame_skip, 4);
    EXPECT_FALSE(start_in_debugger);
    EXPECT_FALSE(boot_edisk);
}

TEST(Options, EachOptionSetsItsValue) {
    parse({"-D", "-E", "-f", "7", "-0", "a", "-1", "b", "-2", "c", "-3", "d", "-r", "rom", "-p",
           "pram"});
    EXPECT_TRUE(start_in_debugger);
    EXPECT_TRUE(boot_edisk);
    EXPECT_EQ(frame_skip, 7);
    EXPECT_STREQ(image_paths[0], "a");
    EXPECT_STREQ(image_paths[3], "d");
    EXPECT_STREQ(rom_path, "rom");
    EXPECT_STREQ(pram_path, "pram");
}

// A file manager passes the files to open as bare arguments (%F): each goes
// to the first drive no option named, and a fifth is left out.
TEST(Options, BareFilesAreDisksInTheDrivesTheOptionsLeftFree) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> drives;
    } cases[] = {
        {{"a.img"}, {"a.img", "fd1.image", "fd2.image", "fd3.image"}},
        {{"a.img", "-0", "b.dsk", "c.dc42"}, {"b.dsk", "a.img", "c.dc42", "fd3.image"}},
        {{"-1", "x", "a", "b", "c", "d"}, {"a", "x", "b", "c"}},
    };
    for (const auto &c : cases) {
        parse(c.args);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(image_paths[i], c.drives[size_t(i)]) << "drive " << i;
            EXPECT_EQ(path_option_given(char('0' + i)), c.drives[size_t(i)].rfind("fd", 0) != 0);
        }
    }
}

TEST(Options, EdgeCases) {
    parse({"-f", "abc"});
    // Text without digits gives 0, not the default of 4.
    EXPECT_EQ(frame_skip, 0);
    parse({"-0", "a", "-0", "b"});
    EXPECT_STREQ(image_paths[0], "b");
    parse({"-x", "-f", "2"}); // unknown options are ignored
    EXPECT_EQ(frame_skip, 2);
    // The longest path accepted: 255 characters and the terminating null make 256 bytes.
    const std::string longest(255, 'x');
    parse({"-r", longest});
    EXPECT_EQ(std::string(rom_path), longest);
}

// Cut short, a longer path would name another file: it is refused.
TEST(Options, PathsLongerThanTheBufferAreRefused) {
    // Other tests of the program leave threads running (the diagnostics
    // writer): a forked child could inherit a lock one of them held.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *option : {"-r", "-p", "-0", "-3", "-s"}) {
        SCOPED_TRACE(option);
        std::string path(256, 'x'), name(option);
        char prog[] = "kestrova";
        char *argv[] = {prog, name.data(), path.data(), nullptr};
        EXPECT_EXIT(
            {
                reset_options();
                scan_command_line(3, argv);
            },
            testing::ExitedWithCode(1),
            "^The path given with " + name + " is longer than 255 characters\\.\n$");
    }
}

TEST(Options, HelpPrintsTheUsageAndExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // as above
    char prog[] = "kestrova", help[] = "-h";
    char *argv[] = {prog, help, nullptr};
    EXPECT_EXIT(scan_command_line(2, argv), testing::ExitedWithCode(0), "");
}

// Where a relative path given on the command line ends up: the start
// folder unless the file is only beside the program; defaults untouched.
TEST(Options, GivenRelativePathsMeanTheStartFolderFirst) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("kestrova-paths-" + std::to_string(getpid()));
    const fs::path start = root / "start", program = root / "program";
    fs::create_directories(start);
    fs::create_directories(program);
    for (const char *f : {"both.rom", "start.rom"})
        std::ofstream(start / f) << "x";
    for (const char *f : {"both.rom", "program.rom", "program.image"})
        std::ofstream(program / f) << "x";

    struct row {
        std::vector<std::string> args;
        const char *const *buffer;
        std::string expected;
    };
    static const char *rom = rom_path, *pram = pram_path, *image0 = image_paths[0],
                      *shared = shared_path;
    const std::string s = start.string() + "/";
    const std::vector<row> rows = {
        {{"-r", "both.rom"}, &rom, s + "both.rom"},
        {{"-r", "start.rom"}, &rom, s + "start.rom"},
        {{"-r", "program.rom"}, &rom, "program.rom"},
        {{"-r", "neither.rom"}, &rom, s + "neither.rom"},
        {{"-r", "/abs/x.rom"}, &rom, "/abs/x.rom"},
        {{"-p", "new.pram"}, &pram, s + "new.pram"},
        {{"-0", "program.image"}, &image0, "program.image"},
        {{"-1", "x"}, &rom, "ClassicROM"}, // a default stays beside the program
        {{"-1", "x"}, &pram, "PRAM"},
        {{"-s", "Folder"}, &shared, s + "Folder"},
        {{"-1", "x"}, &shared, ""}, // no folder is shared unless asked
    };
    for (const row &r : rows) {
        parse(r.args);
        resolve_given_paths(start.string(), program.string());
        EXPECT_EQ(std::string(*r.buffer), r.expected) << r.args[0] << " " << r.args[1];
    }
    EXPECT_TRUE(path_option_given('r') == false); // the last parse had only -1
    EXPECT_TRUE(path_option_given('1'));
    fs::remove_all(root);
}

// The defaults back are defaults again: no path counts as given, so that a
// later start finds its ROM as a start without -r would.
TEST(Options, ResetForgetsWhichPathsWereGiven) {
    parse({"-r", "rom", "-p", "pram", "-0", "a"});
    ASSERT_TRUE(path_option_given('r'));
    reset_options();
    for (char option : {'0', '1', '2', '3', 'r', 'p', 's'})
        EXPECT_FALSE(path_option_given(option)) << option;
}

} // namespace
