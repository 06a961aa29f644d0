// The diagnostics ROM run headless to the end of its first complete screen
// (parameter RAM byte 0xFC = 'Q' asks for that), read back as text: every
// line it shows, the boot count across two runs on one parameter RAM file,
// the drives of disk images made by hformat, and the writes asked for by
// parameter RAM that must be undone or land in an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "diag_screen.h"
#include "headless_run.h"
#include "sound_analysis.h"

namespace {

namespace fs = std::filesystem;

// Parameter RAM of the program: the boot count at 0xF8 (big-endian) and
// the request to end at 0xFC.
void set_program_bytes(std::string &pram, uint32_t boots) {
    for (int i = 0; i < 4; i++)
        pram[size_t(0xF8 + i)] = char(boots >> (24 - 8 * i));
    pram[0xFC] = 'Q';
}

// With write_check, 'W' at 0xFD: the ROM first writes a check block to the
// last block of each writable image and reads it back.
void write_pram(const std::string &path, uint32_t boots, bool write_check = false) {
    std::string pram(256, '\0');
    set_program_bytes(pram, boots);
    if (write_check) pram[0xFD] = 'W';
    std::ofstream(path, std::ios::binary) << pram;
}

std::string read_all(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class DiagRom : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = fs::temp_directory_path() / ("kestrova-diag-" + std::to_string(getpid()));
        fs::create_directories(dir);
        hfs_image("hfs.image", 800, "Test Volume");
        hfs_image("floppy.image", 1440, "Floppy One");
        std::ofstream(dir / "plain.image", std::ios::binary) << std::string(100 * 1024, '\0');
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    static void hfs_image(const std::string &name, int kilobytes, const std::string &label) {
        const fs::path file = dir / name;
        std::ofstream(file, std::ios::binary) << std::string(size_t(kilobytes) * 1024, '\0');
        const std::string command = "HOME='" + dir.string() + "' hformat -l '" + label + "' '" +
                                    file.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "hformat failed (is hfsutils installed?)";
    }

    // Runs the ROM to its end; the screen as text, or nothing.
    static std::vector<std::string> run(const headless_options &options, headless_result &r) {
        r = run_headless_rom(rom_image_path("diag"), 60, options);
        EXPECT_FALSE(r.timed_out) << "the ROM did not end by itself\n" << r.errors;
        EXPECT_EQ(r.exit_status, 0) << r.errors;
        for (const char *complaint :
             {"Illegal instruction", "Unimplemented instruction", "terribly stupid"})
            EXPECT_EQ(r.errors.find(complaint), std::string::npos) << r.errors.substr(0, 2000);
        return diag_screen_text(r.screen);
    }

    static headless_options with_disks(const std::string &pram) {
        headless_options o;
        o.pram = pram;
        o.args = {"-0", (dir / "hfs.image").string(), "-1", (dir / "plain.image").string()};
        o.env = {{"KESTROVA_FLOPPY", (dir / "floppy.image").string()}};
        return o;
    }

    static headless_options with_one_image(const std::string &pram, const fs::path &image) {
        headless_options o;
        o.pram = pram;
        o.args = {"-0", image.string()};
        o.env = {{"KESTROVA_FLOPPY", (dir / "no-floppy").string()}};
        return o;
    }

    static headless_options without_disks(const std::string &pram) {
        headless_options o;
        o.pram = pram;
        o.args = {"-0", (dir / "none.image").string()};
        o.env = {{"KESTROVA_FLOPPY", (dir / "no-floppy").string()}};
        return o;
    }

    static fs::path dir;
};

fs::path DiagRom::dir;

// Lines whose values change are checked for form: the numbers read from
// the line must print back to exactly the same line.
std::string printed(const char *format, auto... values) {
    char out[128];
    std::snprintf(out, sizeof out, format, values...);
    return out;
}

// Where two files of equal length first differ, or nothing.
std::string first_difference(const std::string &got, const std::string &want) {
    if (got.size() != want.size()) return printed("%zu bytes, not %zu", got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i])
            return printed("byte 0x%02zX is 0x%02X, not 0x%02X", i, uint8_t(got[i]),
                           uint8_t(want[i]));
    return "";
}

// The time on the clock line, as seconds since 1970; -1 when it has none.
time_t clock_line_time(const std::string &line) {
    int year = 0, month = 0, mday = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(line.c_str(), "Clock      %*3s %d-%d-%d %d:%d:%d", &year, &month, &mday, &hour,
                    &minute, &second) != 6)
        return -1;
    std::tm shown{};
    shown.tm_year = year - 1900;
    shown.tm_mon = month - 1;
    shown.tm_mday = mday;
    shown.tm_hour = hour;
    shown.tm_min = minute;
    shown.tm_sec = second;
    return timegm(&shown);
}

TEST_F(DiagRom, ShowsEveryLineOfItsScreen) {
    const std::string pram = (dir / "PRAM-lines").string();
    write_pram(pram, 0);
    headless_result r;
    const std::vector<std::string> text = run(with_disks(pram), r);
    ASSERT_EQ(text.size(), 24u) << "no screen dump";

    EXPECT_EQ(text[0], " Kestrova Diagnostics");
    EXPECT_TRUE(diag_row_inverse(r.screen, 0));
    EXPECT_EQ(text[2], "No Macintosh ROM found. To run Mac OS, put its 512 KB ROM image");
    EXPECT_EQ(text[3], "in your data folder as ClassicROM, or name it with -r FILE.");
    // The end waits for the chime.
    EXPECT_EQ(text[4], "Sound      chime played: 301 Hz, then 601 Hz");

    // The clock is the host's (UTC) as the Macintosh reads it, weekday
    // included; a generous minute either way for the run itself.
    char day[4] = {};
    int year = 0, month = 0, mday = 0, hour = 0, minute = 0, second = 0;
    EXPECT_EQ(std::sscanf(text[5].c_str(), "Clock      %3s %d-%d-%d %d:%d:%d", day, &year, &month,
                          &mday, &hour, &minute, &second),
              7)
        << text[5];
    EXPECT_EQ(text[5], printed("Clock      %s %04d-%02d-%02d %02d:%02d:%02d (Macintosh clock)", day,
                               year, month, mday, hour, minute, second));
    const time_t t = clock_line_time(text[5]);
    EXPECT_LT(std::abs(double(t - std::time(nullptr))), 120.0) << text[5];
    static const char *days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    EXPECT_STREQ(day, days[gmtime(&t)->tm_wday]);

    // At least the five measurements of 6 ticks before the end.
    unsigned long ticks = 0;
    EXPECT_EQ(std::sscanf(text[6].c_str(), "Ticks      %lu", &ticks), 1) << text[6];
    EXPECT_EQ(text[6], printed("Ticks      %lu", ticks));
    EXPECT_GE(ticks, 30u);

    unsigned mips = 0, mips_hundredths = 0, ratio = 0, ratio_tenth = 0;
    EXPECT_EQ(std::sscanf(text[7].c_str(), "Speed      %u.%u MIPS, %u.%u x", &mips,
                          &mips_hundredths, &ratio, &ratio_tenth),
              4)
        << text[7];
    EXPECT_EQ(text[7], printed("Speed      %u.%02u MIPS, %u.%u x a 7.83 MHz Classic (0.65 MIPS)",
                               mips, mips_hundredths, ratio, ratio_tenth));
    const double speed = mips + mips_hundredths / 100.0, times = ratio + ratio_tenth / 10.0;
    EXPECT_GT(speed, 0.5); // even a sanitizer build is faster than a Classic
    EXPECT_LT(speed, 100000.0);
    EXPECT_NEAR(times, speed / 0.6525, 0.2 + speed / 0.6525 * 0.002);

    EXPECT_EQ(text[8], "Mouse      x 0  y 0  button up"); // no pointer without a window
    EXPECT_EQ(text[9], "Keys");
    EXPECT_EQ(text[10], "Typed      _");
    EXPECT_EQ(text[11], "Boots      1 (counted in parameter RAM)");
    EXPECT_EQ(text[12], "ADB        keyboard handler 5 at 2, mouse handler 1 at 3");
    unsigned checksum = 0;
    EXPECT_EQ(std::sscanf(text[13].c_str(), "CPU check  PASS, 50 checks, checksum %x", &checksum),
              1)
        << text[13];
    EXPECT_EQ(text[13], printed("CPU check  PASS, 50 checks, checksum %08X", checksum));
    // The resource hook runs on every start; the parameter and clock
    // writes only when asked.
    EXPECT_EQ(text[14], "ROM hooks  resources patched");
    EXPECT_FALSE(fs::exists(pram + ".clock")) << "an ordinary run set the clock";

    EXPECT_EQ(text[15], "Drives");
    EXPECT_EQ(text[16], "  1   floppy     1440 KB  locked    \"Floppy One\"");
    EXPECT_EQ(text[17], "  3   image       800 KB  writable  \"Test Volume\"");
    EXPECT_EQ(text[18], "  4   image       100 KB  writable  not HFS");
    EXPECT_EQ(text[19], "");
    EXPECT_EQ(text[23], "Type to try the keyboard; move and click the mouse.");
}

// Asked through parameter RAM, the ROM writes a check block to the last
// block of each writable image through the ".File" driver and reads it
// back; the image file on the host then holds exactly those bytes there,
// and nothing else of it changed.
TEST_F(DiagRom, WritesABlockThroughTheDriverThatLandsInTheImageFile) {
    const fs::path image = dir / "written.image";
    fs::copy_file(dir / "hfs.image", image, fs::copy_options::overwrite_existing);
    const std::string before = read_all(image);
    const std::string pram = (dir / "PRAM-write").string();
    write_pram(pram, 0, true);
    headless_result r;
    const std::vector<std::string> text = run(with_one_image(pram, image), r);
    ASSERT_EQ(text.size(), 24u) << "no screen dump";
    EXPECT_EQ(text[16], "  3   image       800 KB  writable  \"Test Volume\"  write ok");

    const std::string after = read_all(image);
    ASSERT_EQ(after.size(), before.size()) << "the image file changed its size";
    const size_t last = after.size() - 512;
    EXPECT_EQ(after.compare(0, last, before, 0, last), 0) << "bytes before the last block changed";
    const std::string text_part = "Kestrova diagnostics write check";
    EXPECT_EQ(after.substr(last, text_part.size()), text_part);
    const uint32_t block = uint32_t(last / 512);
    int wrong = 0;
    for (size_t i = text_part.size(); i < 512; i++)
        wrong += uint8_t(after[last + i]) != uint8_t(i ^ block ^ 0x5A);
    EXPECT_EQ(wrong, 0) << "bytes of the check block's pattern differ";
}

// An image past 4 GiB (sparse: 8,388,609 blocks) is offered as the blocks a
// long position reaches, said in one line: the check block lands in the
// last of those, and neither the block after it nor the start of the file
// (where a wrapped position would put it) changes.
TEST_F(DiagRom, AnImagePastFourGigabytesIsWrittenWhereItsLastReachableBlockIs) {
    const fs::path image = dir / "huge.image";
    const uint64_t size = (uint64_t(1) << 32) + 512;
    std::ofstream(image, std::ios::binary).close();
    fs::resize_file(image, size);
    const std::string pram = (dir / "PRAM-huge").string();
    write_pram(pram, 0, true);
    headless_result r;
    const std::vector<std::string> text = run(with_one_image(pram, image), r);
    ASSERT_EQ(text.size(), 24u) << "no screen dump";
    EXPECT_NE(text[16].find("write ok"), std::string::npos) << text[16];
    EXPECT_NE(r.errors.find(image.string() + " is larger than the Macintosh can reach: it gets "
                                             "the first 8388607 blocks"),
              std::string::npos)
        << r.errors;
    std::ifstream f(image, std::ios::binary);
    const auto block_at = [&f](uint64_t offset) {
        std::string b(512, '\0');
        f.seekg(std::streamoff(offset));
        f.read(b.data(), 512);
        return b;
    };
    const uint64_t last = uint64_t(8388607 - 1) * 512;
    EXPECT_EQ(block_at(last).substr(0, 32), "Kestrova diagnostics write check");
    EXPECT_EQ(block_at(0), std::string(512, '\0')) << "the write wrapped to the start";
    EXPECT_EQ(block_at(last + 512), std::string(512, '\0')) << "written one block further";
    EXPECT_EQ(fs::file_size(image), size);
    fs::remove(image);
}

// A folder shared with -s is drive 7, named after the folder, writable:
// the ROM's write check lands in the volume's last block, which no HFS
// structure uses, so at the quit nothing comes back and the folder stays
// as it was.
TEST_F(DiagRom, ListsTheSharedFolderAsADrive) {
    const fs::path folder = dir / "Shared Stuff";
    fs::create_directories(folder / "Inside");
    std::ofstream(folder / "Inside" / "note.txt") << "a shared note";
    const std::string pram = (dir / "PRAM-shared").string();
    write_pram(pram, 0, true);
    headless_options o;
    o.pram = pram;
    o.args = {"-s", folder.string()};
    headless_result r;
    const std::vector<std::string> text = run(o, r);
    ASSERT_EQ(text.size(), 24u) << "no screen dump";
    unsigned kilobytes = 0;
    EXPECT_EQ(std::sscanf(text[16].c_str(), "  7   image   %u KB", &kilobytes), 1) << text[16];
    EXPECT_EQ(text[16],
              printed("  7   image   %7u KB  writable  \"Shared Stuff\"  write ok", kilobytes));
    // 32 MB of room for the Macintosh beside the contents.
    EXPECT_GE(kilobytes, 32u * 1024);
    EXPECT_EQ(read_all(folder / "Inside" / "note.txt"), "a shared note");
    EXPECT_FALSE(fs::exists(folder / ".kestrova-trash"));
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(folder), {}), 2);
}

// Without the request in parameter RAM the ROM never writes a disk.
TEST_F(DiagRom, NeverWritesADiskUnlessAsked) {
    const fs::path image = dir / "untouched.image";
    fs::copy_file(dir / "hfs.image", image, fs::copy_options::overwrite_existing);
    const std::string before = read_all(image);
    const std::string pram = (dir / "PRAM-nowrite").string();
    write_pram(pram, 0);
    headless_result r;
    const std::vector<std::string> text = run(with_one_image(pram, image), r);
    ASSERT_EQ(text.size(), 24u) << "no screen dump";
    EXPECT_EQ(text[16], "  3   image       800 KB  writable  \"Test Volume\"");
    EXPECT_TRUE(read_all(image) == before) << "the image changed";
}

// Asked through parameter RAM (0xFE = 'C'), the ROM writes the system
// parameters and sets the clock through the patched ROM routines, reads
// both back, and puts them back: parameter RAM ends as it began but for the
// boot count, and the clock keeps the difference to the host's it began
// with, in its file too, for a clock never set, set ahead and set back.
TEST_F(DiagRom, WritesParametersAndSetsTheClockThenPutsBothBack) {
    struct clock_case {
        const char *name;
        const char *clock_file; // its contents; nullptr for none
        int offset;             // seconds ahead of the host clock
    };
    const clock_case cases[] = {
        {"never set", nullptr, 0},
        {"an hour ahead", "3600\n", 3600},
        {"a day behind", "-86400\n", -86400},
    };
    for (const clock_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pram = (dir / "PRAM-chip").string(), clock = pram + ".clock";
        std::string before(256, '\0');
        for (size_t i = 0; i < before.size(); i++)
            before[i] = char(i * 7 + 3); // the parameters too: none zero, all different
        set_program_bytes(before, 0);
        before[0xFD] = 0;
        before[0xFE] = 'C';
        std::ofstream(pram, std::ios::binary) << before;
        fs::remove(clock);
        if (c.clock_file) std::ofstream(clock) << c.clock_file;

        headless_result r;
        const std::vector<std::string> text = run(without_disks(pram), r);
        ASSERT_EQ(text.size(), 24u) << "no screen dump";
        EXPECT_EQ(text[14], "ROM hooks  resources patched, parameters written, clock set");

        std::string expected = before;
        set_program_bytes(expected, 1);
        EXPECT_EQ(first_difference(read_all(pram), expected), "")
            << "parameter RAM changed beyond the boot count";
        if (c.clock_file)
            EXPECT_EQ(read_all(clock), c.clock_file);
        else
            EXPECT_FALSE(fs::exists(clock)) << read_all(clock);
        const time_t shown = clock_line_time(text[5]);
        EXPECT_LT(std::abs(double(shown - std::time(nullptr) - c.offset)), 120.0) << text[5];
    }
}

// The chime in the sound dump: a note of 22,254.5 / 74 Hz, then one an
// octave up fading in the volume's steps (the program ends once it is
// over); parameter RAM byte 0xFF = 'N' keeps it silent.
TEST_F(DiagRom, PlaysItsStartUpChimeUnlessParameterRamSaysNo) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "with the chime");
        const std::string pram_path = (dir / "PRAM-chime").string();
        std::string pram(256, '\0');
        set_program_bytes(pram, 0);
        if (silent) pram[0xFF] = 'N';
        std::ofstream(pram_path, std::ios::binary) << pram;
        headless_options o = without_disks(pram_path);
        o.sound_dump = true;
        headless_result r;
        const std::vector<std::string> text = run(o, r);
        ASSERT_EQ(text.size(), 24u) << "no screen dump";
        const wav_sound wav = parse_wav(r.sound);
        ASSERT_TRUE(wav.ok);
        if (silent) {
            EXPECT_EQ(text[4], "Sound      silent (parameter RAM byte 0xFF holds 'N')");
            EXPECT_EQ(std::count(wav.samples.begin(), wav.samples.end(), int16_t(0)),
                      long(wav.samples.size()));
            continue;
        }
        std::vector<sound_part> parts = sound_parts(wav.samples, wav.rate, 370, 370);
        while (!parts.empty() && parts.front().silent)
            parts.erase(parts.begin());
        ASSERT_GE(parts.size(), 2u);
        EXPECT_NEAR(parts[0].frequency, 22254.5 / 74, 3.0);
        EXPECT_NEAR(parts[1].frequency, 22254.5 / 37, 6.0);
        EXPECT_NEAR(parts[1].rms, parts[0].rms, parts[0].rms * 0.05);
        // The second note fades: each later part of it quieter, down to
        // volume 0 (21 dB, a factor of 11, below the start).
        double last = parts[1].rms;
        size_t i = 2;
        for (; i < parts.size() && !parts[i].silent; i++) {
            EXPECT_NEAR(parts[i].frequency, 22254.5 / 37, 6.0);
            EXPECT_LT(parts[i].rms, last);
            last = parts[i].rms;
        }
        EXPECT_EQ(i, 9u) << "the fade's seven steps";
        EXPECT_NEAR(parts[1].rms / last, 256.0 / 23, 0.5);
    }
}

TEST_F(DiagRom, CountsItsBootsInParameterRam) {
    const std::string pram = (dir / "PRAM-boots").string();
    write_pram(pram, 41);
    for (const char *expected :
         {"Boots      42 (counted in parameter RAM)", "Boots      43 (counted in parameter RAM)"}) {
        headless_result r;
        const std::vector<std::string> text = run(without_disks(pram), r);
        ASSERT_EQ(text.size(), 24u) << "no screen dump";
        EXPECT_EQ(text[11], expected);
        EXPECT_EQ(text[16], "  -   floppy  no floppy drive");
        EXPECT_EQ(text[17], "");
    }
}

// Without -r and without a ClassicROM beside the program, the program
// says so once and runs the diagnostics ROM it carries.
TEST_F(DiagRom, RunsBuiltInWhenNoRomIsGiven) {
    if (std::filesystem::exists(std::filesystem::path(KESTROVA_BINARY).parent_path() /
                                "ClassicROM"))
        GTEST_SKIP() << "a ClassicROM lies beside the program";
    const std::string pram = (dir / "PRAM-builtin").string();
    write_pram(pram, 0);
    headless_options o = without_disks(pram);
    o.no_rom_option = true;
    headless_result r;
    const std::vector<std::string> text = run(o, r);
    ASSERT_EQ(text.size(), 24u) << "no screen dump";
    EXPECT_EQ(text[0], " Kestrova Diagnostics");
    const std::string said = "No Macintosh ROM found.\n";
    EXPECT_EQ(r.errors.find(said), 0u) << r.errors;
    EXPECT_EQ(r.errors.find(said, 1), std::string::npos) << r.errors;
}

// A ROM named with -r that is shorter than 512 KB is an error: nothing runs,
// not even the diagnostics ROM in its place.
TEST_F(DiagRom, AShortRomNamedWithRIsAnError) {
    const std::string short_rom = (dir / "short.rom").string();
    std::ofstream(short_rom, std::ios::binary) << std::string(1000, '\x4E');
    const headless_result r =
        run_headless_rom(short_rom, 60, without_disks((dir / "PRAM-short").string()));
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 1) << r.errors;
    EXPECT_NE(r.errors.find("Error while reading ROM.\n"), std::string::npos) << r.errors;
    EXPECT_TRUE(r.screen.empty()) << "a screen dump was written";
}

// The README's picture of the screen, from a run with disks.
TEST_F(DiagRom, LeavesAScreenshot) {
    const std::string pram = (dir / "PRAM-shot").string();
    write_pram(pram, 0);
    headless_options o = with_disks(pram);
    const std::string png = std::string(KESTROVA_SCREENSHOT_DIR) + "/diagnostics.png";
    o.env.push_back({"KESTROVA_SCREEN_DUMP", png});
    headless_result r;
    run(o, r);
    std::ifstream in(png, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

} // namespace
