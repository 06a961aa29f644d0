// Parameter RAM and the clock: the file at start-up and shutdown, the
// selectors' byte-by-byte access and address wrap, and the clock as the
// host clock plus a kept difference.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "disk/driver_common.h"
#include "file_bytes.h"
#include "machine_fixture.h"
#include "platform/diagnostics.h"
#include "platform/options.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = uint8_t(seed + 7 * i);
    return v;
}

// As on a file system that takes only `limit` more bytes; ends the process.
[[noreturn]] void save_with_file_size_limit(rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &small);
    save_pram();
    std::exit(0);
}

class Pram : public MachineTest {
  protected:
    fs::path dir;
    fs::path file;

    void SetUp() override {
        MachineTest::SetUp();
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-pram-XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        file = dir / "PRAM";
        use_path(file);
        set_real_time_clock_offset(0);
    }

    void TearDown() override {
        // Later tests of this process that end it on purpose save parameter
        // RAM on their way out: somewhere harmless.
        use_path("/dev/null");
        set_real_time_clock_offset(0);
        fs::remove_all(dir);
    }

    static void use_path(const fs::path &p) {
        std::snprintf(pram_path, option_buffer_size, "%s", p.c_str());
    }

    // Every file in the folder but the given ones: temporary files left over.
    std::vector<std::string> other_files(std::initializer_list<std::string> known) const {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename();
            if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
        }
        return out;
    }
};

// Only a file of exactly 256 bytes, or an empty one, is parameter RAM and
// saved as 256 bytes. Any other (a disk image given with -p by mistake) is
// left as it is, said in one line, and the run keeps parameter RAM in
// memory only, all zero.
TEST_F(Pram, OnlyAFileOf256BytesOrAnEmptyOneIsParameterRam) {
    for (const size_t size : {size_t(0), size_t(100), size_t(256), size_t(300), size_t(819200)}) {
        SCOPED_TRACE(size);
        const auto contents = pattern(size, uint8_t(size));
        write_file(file, contents);
        std::memset(pram_data, 0xAA, sizeof pram_data);
        const bool taken = size == 0 || size == 256;
        testing::internal::CaptureStderr();
        load_pram();
        const std::string said = testing::internal::GetCapturedStderr();
        for (size_t i = 0; i < 256; i++)
            ASSERT_EQ(pram_data[i], taken && i < size ? contents[i] : 0) << "byte " << i;
        pram_data[255] = 0x5A;
        save_pram();
        if (taken) {
            EXPECT_EQ(said, "");
            const auto saved = file_bytes(file);
            ASSERT_EQ(saved.size(), 256u);
            EXPECT_EQ(0, std::memcmp(saved.data(), pram_data, 256));
        } else {
            EXPECT_EQ(said, file.string() + " is not parameter RAM (" + std::to_string(size) +
                                " bytes, not 256) and is left as it is; parameter RAM is kept "
                                "in memory only.\n");
            EXPECT_TRUE(file_bytes(file) == contents) << "the file was changed";
        }
        EXPECT_EQ(other_files({"PRAM"}), std::vector<std::string>{});
    }
}

// A file without write permission is never replaced, also for root.
TEST_F(Pram, AReadOnlyFileIsNeverReplaced) {
    write_file(file, pattern(256, 4));
    chmod(file.c_str(), 0444);
    testing::internal::CaptureStderr();
    load_pram();
    EXPECT_EQ(pram_data[9], pattern(256, 4)[9]);
    pram_data[9] ^= 0xFF;
    save_pram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              file.string() + " is read-only; parameter RAM is kept in memory only.\n");
    EXPECT_EQ(file_bytes(file), pattern(256, 4));
    chmod(file.c_str(), 0644);
}

// The file is locked while a run has it, as disk images are: a run that
// finds it locked (another instance: another open of the file) reads it,
// says so and never saves into it; one that has it keeps others out.
TEST_F(Pram, ARunThatFindsTheFileInUseKeepsItsParameterRamInMemory) {
    write_file(file, pattern(256, 6));
    const int other = open(file.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(lock_file(other, true), lock_state::held);
    testing::internal::CaptureStderr();
    load_pram();
    EXPECT_EQ(pram_data[1], pattern(256, 6)[1]);
    pram_data[1] ^= 0xFF;
    save_pram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              file.string() +
                  " is in use by another Kestrova; parameter RAM is kept in memory only.\n");
    EXPECT_EQ(file_bytes(file), pattern(256, 6));
    close(other);

    load_pram();
    const int later = open(file.c_str(), O_RDWR);
    ASSERT_GE(later, 0);
    EXPECT_EQ(lock_file(later, true), lock_state::busy) << "the run does not hold the file";
    close(later);
    pram_data[2] ^= 0xFF;
    save_pram();
    EXPECT_EQ(file_bytes(file)[2], pattern(256, 6)[2] ^ 0xFF);
}

// Two runs that started without a file: the first to quit makes it, and
// the other, finding it there at its own quit, leaves it as it is.
TEST_F(Pram, ARunWithoutAFileLeavesOneAnotherRunMadeMeanwhile) {
    fs::remove(file);
    testing::internal::CaptureStderr();
    load_pram();
    pram_data[1] = 0x5A;
    write_file(file, pattern(256, 7)); // the other run's save
    save_pram();
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        file.string() +
            " was made by another Kestrova while this one ran; parameter RAM is not saved.\n");
    EXPECT_EQ(file_bytes(file), pattern(256, 7));

    // Without another run, the first save makes the file.
    fs::remove(file);
    load_pram();
    pram_data[1] = 0x5A;
    save_pram();
    EXPECT_EQ(file_bytes(file)[1], 0x5A);
}

// A run killed in the middle of its save left its temporary file beside
// parameter RAM (or the clock file); the next start removes those of
// processes that are gone, never those of one still running.
TEST_F(Pram, TemporaryFilesOfKilledRunsAreRemovedAtStart) {
    write_file(file, pattern(256, 8));
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
    for (const std::string &name :
         {"PRAM." + dead + ".0.tmp", "PRAM.clock." + dead + ".3.tmp", "PRAM." + alive + ".0.tmp",
          "PRAM." + dead + ".x.tmp", "PRAMS." + dead + ".0.tmp"})
        write_file(dir / name, pattern(10, 1));
    load_pram();
    save_pram();
    std::vector<std::string> left = other_files({"PRAM"});
    std::sort(left.begin(), left.end());
    std::vector<std::string> kept = {"PRAM." + alive + ".0.tmp", "PRAM." + dead + ".x.tmp",
                                     "PRAMS." + dead + ".0.tmp"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
}

TEST_F(Pram, MissingFileIsAllZeroAndSilent) {
    std::memset(pram_data, 0xAA, sizeof pram_data);
    testing::internal::CaptureStderr();
    load_pram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    areg(1) = 0x1000;
    poke_bytes(0x1000, std::vector<uint8_t>(24, 0xEE));
    read_param();
    std::vector<uint8_t> expected(20, 0);
    expected.resize(24, 0xEE);
    EXPECT_EQ(peek_bytes(0x1000, 24), expected);
}

// A failed save says so in one line and leaves the old file as it was.
TEST_F(Pram, FailedSaveKeepsTheOldFileAndSaysWhy) {
    const auto old = pattern(256, 1);
    write_file(file, old);
    load_pram();
    pram_data[0] ^= 0xFF;
    EXPECT_EXIT(save_with_file_size_limit(100), testing::ExitedWithCode(0),
                "^Cannot save parameter RAM to .*/PRAM: File too large\\.\n$");
    EXPECT_EQ(file_bytes(file), old);
    EXPECT_EQ(other_files({"PRAM"}), std::vector<std::string>{});

    use_path(dir / "no such folder" / "PRAM");
    testing::internal::CaptureStderr();
    save_pram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot save parameter RAM to " + (dir / "no such folder" / "PRAM").string() +
                  ": No such file or directory.\n");
}

// A folder where the clock file should be: failing even for root.
void make_the_clock_file_a_folder(const fs::path &dir) {
    fs::remove(dir / "sub" / "PRAM.clock");
    fs::create_directories(dir / "sub" / "PRAM.clock" / "x");
}

// Every save that fails is noted as a failed write, so that the run ends
// with status 1.
TEST_F(Pram, FailedSavesAreNotedForTheExitStatus) {
    struct save_case {
        const char *what;
        void (*prepare)(const fs::path &dir); // after the load
        const char *line;                     // the start of the line said
    } cases[] = {
        {"saved", [](const fs::path &) { set_real_time_clock_offset(3600); }, nullptr},
        {"parameter RAM in a folder that went away",
         [](const fs::path &dir) { fs::remove_all(dir / "sub"); }, "Cannot save parameter RAM to "},
        {"the clock file is a folder",
         [](const fs::path &dir) {
             set_real_time_clock_offset(3600);
             make_the_clock_file_a_folder(dir);
         },
         "Cannot save the clock to "},
        {"a clock set back whose file is a folder",
         [](const fs::path &dir) {
             set_real_time_clock_offset(0);
             make_the_clock_file_a_folder(dir);
         },
         "Cannot remove "},
    };
    for (const save_case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "sub");
        fs::create_directory(dir / "sub");
        use_path(dir / "sub" / "PRAM");
        write_file(dir / "sub" / "PRAM", pattern(256, 3));
        std::ofstream(dir / "sub" / "PRAM.clock") << "60\n";
        load_pram();
        pram_data[5] ^= 1;
        c.prepare(dir);
        forget_failed_writes();
        testing::internal::CaptureStderr();
        save_pram();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(a_write_failed(), c.line != nullptr);
        if (c.line)
            EXPECT_EQ(said.rfind(c.line, 0), 0u) << said;
        else
            EXPECT_EQ(said, "");
    }
    forget_failed_writes();
}

TEST_F(Pram, SaveKeepsPermissionsAndFollowsASymbolicLink) {
    const fs::path target = dir / "settings";
    write_file(target, pattern(256, 3));
    chmod(target.c_str(), 0604);
    fs::create_symlink(target, file);
    load_pram();
    pram_data[7] = 0x77;
    save_pram();
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(file_bytes(target)[7], 0x77);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// What is there but cannot be read is left as it is, and said so once.
TEST_F(Pram, UnreadableParameterRamIsNotReplaced) {
    fs::create_directory(file);
    testing::internal::CaptureStderr();
    load_pram();
    save_pram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot read parameter RAM from " + file.string() +
                  ": Is a directory; it will not be saved.\n");
    EXPECT_TRUE(fs::is_directory(file));
    fs::remove(file);

    if (geteuid() == 0) return; // root reads any file
    write_file(file, pattern(256, 5));
    chmod(file.c_str(), 0);
    testing::internal::CaptureStderr();
    load_pram();
    save_pram();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Cannot read parameter RAM from " + file.string() +
                  ": Permission denied; it will not be saved.\n");
    chmod(file.c_str(), 0600);
    EXPECT_EQ(file_bytes(file), pattern(256, 5));
}

// Nothing read, nothing to save: the file is not replaced by zeros. In a
// process of its own, which has never loaded parameter RAM.
TEST_F(Pram, NothingIsSavedBeforeALoad) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            write_file(file, pattern(256, 9));
            save_pram();
            std::exit(file_bytes(file) == pattern(256, 9) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Pram, SystemParameterBlockRoundTrip) {
    for (int i = 0; i < 256; i++)
        pram_data[i] = uint8_t(i);
    areg(1) = 0x1000;
    read_param();
    std::vector<uint8_t> expected;
    for (int i = 0x10; i < 0x20; i++)
        expected.push_back(uint8_t(i));
    for (int i = 0x08; i < 0x0C; i++)
        expected.push_back(uint8_t(i));
    EXPECT_EQ(peek_bytes(0x1000, 20), expected);

    const auto block = pattern(20, 0x40);
    poke_bytes(0x1F8, block);
    write_param();
    areg(1) = 0x1F8;
    read_param();
    EXPECT_EQ(peek_bytes(0x1F8, 20), block);
    EXPECT_EQ(pram_data[0x10], 0x40);
    EXPECT_EQ(pram_data[0x0B], block[19]);
    EXPECT_EQ(pram_data[0x0C], 0x0C);
}

struct xpram_case {
    const char *name;
    uint32_t d0;
    std::vector<uint8_t> bytes; // read from parameter RAM = 0x00, 0x01, ...
};

TEST_F(Pram, ExtendedRunsWrapAndTakeTheLowByteAsStart) {
    const xpram_case cases[] = {
        {"wraps from 0xFF to 0x00", 0x000400FE, {0xFE, 0xFF, 0x00, 0x01}},
        {"bits 8..15 are ignored", 0x0002AB10, {0x10, 0x11}},
        {"a count of 0 does nothing", 0x000000FE, {}},
        {"longer than parameter RAM wraps again", 0x01010000, std::vector<uint8_t>(257)},
    };
    for (const xpram_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected = c.bytes;
        if (expected.size() == 257)
            for (size_t i = 0; i < 257; i++)
                expected[i] = uint8_t(i);
        for (int i = 0; i < 256; i++)
            pram_data[i] = uint8_t(i);
        const uint32_t n = c.d0 >> 16;
        poke_bytes(0x1000, std::vector<uint8_t>(n + 1, 0xEE));
        dreg(0) = c.d0;
        areg(0) = 0x1000;
        read_xpram();
        auto read_back = peek_bytes(0x1000, n + 1);
        EXPECT_EQ(read_back.back(), 0xEE);
        read_back.pop_back();
        EXPECT_EQ(read_back, expected);

        // Writing the same run back with new bytes changes only those.
        std::vector<uint8_t> after(256);
        for (int i = 0; i < 256; i++)
            after[i] = uint8_t(i);
        for (uint32_t i = 0; i < n; i++) {
            write_byte(0x1000 + i, 0x80 | (i & 0x7F));
            after[((c.d0 & 0xFF) + i) & 0xFF] = uint8_t(0x80 | (i & 0x7F));
        }
        write_xpram();
        EXPECT_EQ(std::vector<uint8_t>(pram_data, pram_data + 256), after);
    }
}

// The host clock is read twice (here and in the service), so a second may
// tick over in between.
void expect_clock_near(uint32_t actual, uint32_t expected) {
    EXPECT_LE(actual - expected, 1u) << std::hex << actual << " vs " << expected;
}

TEST_F(Pram, ClockIsTheHostClockPlusTheKeptDifference) {
    set_real_time_clock(0); // 1 January 1970
    read_clock();
    expect_clock_near(read_long(0x20C), 0x7C25B080);

    write_long(0x20C, 0x7C25B080 + 86400); // 2 January 1970
    write_clock();
    expect_clock_near(uint32_t(real_time_clock()), 86400);
    read_clock();
    expect_clock_near(read_long(0x20C), 0x7C25B080 + 86400);

    // 1 January 1904, before the host's epoch: modulo 2^32 both ways.
    write_long(0x20C, 0);
    write_clock();
    read_clock();
    expect_clock_near(read_long(0x20C), 0);
}

TEST_F(Pram, SetClockIsKeptBesideParameterRamAcrossRuns) {
    const fs::path clock_file = dir / "PRAM.clock";
    load_pram();
    write_long(0x20C, 0xC0000000); // some day in 2006
    write_clock();
    save_pram();
    ASSERT_TRUE(fs::exists(clock_file));
    EXPECT_EQ(file_bytes(file).size(), 256u);

    set_real_time_clock_offset(0);
    load_pram();
    read_clock();
    expect_clock_near(read_long(0x20C), 0xC0000000);

    // A clock set back to the host's leaves no file.
    set_real_time_clock_offset(0);
    save_pram();
    EXPECT_FALSE(fs::exists(clock_file));
    EXPECT_EQ(other_files({"PRAM"}), std::vector<std::string>{});
}

// A quit that changed nothing leaves both files alone: no rewrite, no sync.
TEST_F(Pram, UnchangedParameterRamAndClockAreNotRewritten) {
    const fs::path clock_file = dir / "PRAM.clock";
    const auto inode = [](const fs::path &p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    write_file(file, pattern(256, 9));
    std::ofstream(clock_file) << "3600\n";
    const ino_t pram_inode = inode(file), clock_inode = inode(clock_file);
    load_pram();
    save_pram();
    EXPECT_EQ(inode(file), pram_inode);
    EXPECT_EQ(inode(clock_file), clock_inode);

    // A changed byte or clock is saved as before.
    load_pram();
    pram_data[3] ^= 1;
    set_real_time_clock_offset(7200);
    save_pram();
    EXPECT_NE(inode(file), pram_inode);
    EXPECT_EQ(file_bytes(file)[3], pattern(256, 9)[3] ^ 1);
    std::ifstream in(clock_file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "7200");

    // A file of another size is not parameter RAM: it stays as it is.
    write_file(file, pattern(300, 1));
    load_pram();
    save_pram();
    EXPECT_EQ(file_bytes(file), pattern(300, 1));
}

TEST_F(Pram, DamagedClockFileIsIgnored) {
    const fs::path clock_file = dir / "PRAM.clock";
    for (const char *text : {"", "twelve\n", "12x\n", "99999999999999999999\n", "-9000000000\n"}) {
        SCOPED_TRACE(text);
        std::ofstream(clock_file) << text;
        set_real_time_clock_offset(5);
        load_pram();
        EXPECT_EQ(real_time_clock_offset(), 0);
    }
    std::ofstream(clock_file) << "-3600\n";
    load_pram();
    EXPECT_EQ(real_time_clock_offset(), -3600);
}

// The one hard stop inside a host call still keeps what the Macintosh set.
TEST_F(Pram, InternalErrorSavesParameterRam) {
    write_file(file, pattern(256, 0));
    load_pram();
    pram_data[0x42] = 0x99;
    poke_words(0x1000, {0xFF0D, 19, 0x4E75});
    EXPECT_EXIT(call_68k(0x1000), testing::ExitedWithCode(internal_error_status),
                "^Internal error\\. Giving up\\.\n$");
    EXPECT_EQ(file_bytes(file)[0x42], 0x99);
}

} // namespace
