// The opener of compressed images: which name wins, what is unpacked, where
// the copy lives, and that every failure leaves no copy, node or descriptor.
// Archives are made at test time by the real gzip, zip and lha programs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "disk/image_open.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the X's in the buffer it is given, hence the writable name.data(). ADD_FAILURE
// doesn't return, so after a failed mkdtemp the caller still gets a name, but of no folder.
std::string make_temp_dir() {
    std::string name = (fs::temp_directory_path() / "kestrova-test-XXXXXX").string();
    if (!mkdtemp(name.data())) ADD_FAILURE() << "mkdtemp";
    return name;
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is in the count too, so a
// single result means little; tests compare two counts, in which that extra one cancels out.
int open_descriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd"))
        n++;
    return n;
}

// A recognisable image of n bytes: compressible, but not uniform.
std::string image_bytes(const std::string &tag, size_t n) {
    std::string s;
    // Each line carries its own offset, so bytes that are lost, repeated or moved change the text.
    // With the tag "hd" the lines are "hd:0", "hd:5", "hd:10"; the resize then cuts the last line
    // to reach exactly n.
    while (s.size() < n)
        s += tag + ":" + std::to_string(s.size()) + "\n";
    s.resize(n);
    return s;
}

// Gives each test an empty folder for its images and another for the unpacked copies. Keeping the
// two apart is what lets an empty copies folder prove that nothing was left behind.
class ImageOpen : public ::testing::Test {
  protected:
    std::string dir;    // the test's images
    std::string copies; // TMPDIR, where unpacked copies are created
    std::string old_tmpdir;
    // Tells a TMPDIR that was unset from one set to an empty string, so that TearDown can put back
    // the right one of the two.
    bool had_tmpdir = false;

    void SetUp() override {
        dir = make_temp_dir();
        if (const char *t = std::getenv("TMPDIR")) {
            had_tmpdir = true;
            old_tmpdir = t;
        }
        // Both folders are made before TMPDIR is redirected. A dir made after the setenv would lie
        // inside copies, and no_copies_left could then never be true.
        copies = make_temp_dir();
        setenv("TMPDIR", copies.c_str(), 1);
    }

    void TearDown() override {
        // A test that stopped at a failed ASSERT may still hold open streams, so they are closed
        // before the folders go. The settings below are process-wide, and a value lowered by one
        // test would otherwise reach the next.
        image_fclose_all();
        unpacked_size_limit = uint64_t(2) << 30;
        unpack_reserve_minimum = uint64_t(256) << 20;
        // AQuitStopsTheUnpacking ends with this flag raised; left so, it would cancel unpacking in
        // later tests.
        quit_begun = false;
        if (had_tmpdir)
            setenv("TMPDIR", old_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        fs::remove_all(dir);
        fs::remove_all(copies);
    }

    std::string at(const std::string &name) const { return dir + "/" + name; }

    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file, so a command run on the next line sees all its bytes.
    void write_file(const std::string &name, const std::string &bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }

    std::string file_bytes(const std::string &name) const {
        std::ifstream in(at(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The cd happens in the shell's own process, so the test's working directory stays as it was.
    // A failed ASSERT_EQ leaves only this helper: the calling test goes on. The single quotes work
    // as long as dir holds no quote itself.
    void run_in_dir(const std::string &command) const {
        ASSERT_EQ(std::system(("cd '" + dir + "' && " + command).c_str()), 0) << command;
    }

    // The -n keeps the name and time out of the gzip header, so equal content gives equal bytes.
    // Writing through -c allows a name with any ending, such as "rom.GZ" or "img.z", which gzip
    // would not choose itself.
    void make_gzip(const std::string &name, const std::string &content) const {
        write_file("gzip-input", content);
        run_in_dir("gzip -n -c gzip-input > '" + name + "' && rm gzip-input");
    }

    // An archive of the members in the given order, made by `tool`
    // ("zip -q -X" or "lha aq"); a member named "dir/" is a directory.
    void make_archive(const std::string &tool, const std::string &name,
                      const std::vector<std::pair<std::string, std::string>> &members) const {
        // Members are laid out in a folder of their own, because a member may bear the very name
        // the test opens later, as "fd1.image" does. Left in dir, it would be a plain file
        // competing with the archive.
        fs::create_directory(at("members"));
        std::string list;
        for (const auto &[member, content] : members) {
            if (member.back() == '/')
                fs::create_directory(at("members/" + member));
            else
                write_file("members/" + member, content);
            // Names go to the tool in the order of the vector, since the tests depend on which
            // member comes first.
            list += " '" + member + "'";
        }
        // run_in_dir has already entered dir, so this second cd makes "../name" land beside the
        // other images. Both tools add to an archive that exists, so the name should be a new one.
        run_in_dir("cd members && " + tool + " '../" + name + "'" + list + " >/dev/null");
        fs::remove_all(at("members"));
    }

    // Reads from the current position up to the end, and a read error ends it just like the end of
    // the file. After a write or an earlier read the caller has to seek first.
    static std::string read_all(FILE *f) {
        std::string s;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            s.append(buffer, n);
        return s;
    }

    // The bytes image_fopen delivers for name, or "<null>".
    std::string opened_bytes(const std::string &name, const char *mode = "rb") const {
        FILE *f = image_fopen(at(name).c_str(), mode);
        // A failed open must differ from an image of no bytes, which gives an empty string.
        if (!f) return "<null>";
        std::string s = read_all(f);
        image_fclose(f);
        return s;
    }

    // Holds even while a compressed image is open, as its copy has lost its name by the time
    // image_fopen returns.
    bool no_copies_left() const { return fs::is_empty(copies); }
};

TEST_F(ImageOpen, PlainFileOpensDirectlyAndIsNotListed) {
    write_file("fd0.image", "plain");
    // With a null target nothing is written and the result only tells whether the name leads to a
    // compressed file: 0 here, 1 for the gzip image in GzipImageOfRealSize.
    EXPECT_EQ(unpack_image(at("fd0.image").c_str(), nullptr), 0);
    FILE *f = image_fopen(at("fd0.image").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(unpacked_files, nullptr);
    EXPECT_EQ(read_all(f), "plain");
    EXPECT_EQ(image_fclose(f), 0);
    EXPECT_EQ(image_fopen(at("missing").c_str(), "rb"), nullptr);
}

// Which file an open of `open` reads, given the files present.
TEST_F(ImageOpen, NameRules) {
    struct files {
        std::string name, content;
        bool gzip;
    };
    // Within a case each file has different content, so the bytes read show which file won. The
    // expected "<null>" stands for an open that fails.
    const struct {
        const char *why;
        std::vector<files> present;
        std::string open, expected;
    } cases[] = {
        {"an appended .gz beats the plain file: image is no compressed extension",
         {{"fd0.image", "plain", false}, {"fd0.image.gz", "packed", true}},
         "fd0.image",
         "packed"},
        {"own extension, any case", {{"rom.GZ", "upper", true}}, "rom.GZ", "upper"},
        {"own extension .adz", {{"disk.adz", "amiga-style", true}}, "disk.adz", "amiga-style"},
        {"a name without a dot takes an appended suffix",
         {{"ClassicROM.gz", "rom", true}},
         "ClassicROM",
         "rom"},
        {"a missing .gz tries .z then .Z appended",
         {{"img.gz.Z", "upper z", true}, {"img.gz.gz", "later", true}},
         "img.gz",
         "upper z"},
        {".z before .gz", {{"img.gz", "second", true}, {"img.z", "first", true}}, "img", "first"},
        {"upper-case .ADZ is never appended", {{"img.ADZ", "packed", true}}, "img", "<null>"},
        {"an existing file with its own extension wins over appended ones",
         {{"x.gz", "own", true}, {"x.gz.z", "appended", true}},
         "x.gz",
         "own"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        for (const auto &f : c.present) {
            // The files named .z and .Z hold gzip data as well: these cases are about the choice
            // of a name, not about formats.
            if (f.gzip)
                make_gzip(f.name, f.content);
            else
                write_file(f.name, f.content);
        }
        EXPECT_EQ(opened_bytes(c.open), c.expected);
        EXPECT_EQ(unpacked_files, nullptr);
        // Names recur between cases. An "img.z" left from one case would make the following one,
        // which expects the open of "img" to fail, succeed.
        for (const auto &f : c.present)
            fs::remove(at(f.name));
    }
}

TEST_F(ImageOpen, GzipImageOfRealSize) {
    const std::string image = image_bytes("floppy", 819200);
    make_gzip("fd0.image.gz", image);
    EXPECT_EQ(unpack_image(at("fd0.image").c_str(), nullptr), 1);
    EXPECT_EQ(opened_bytes("fd0.image"), image);
}

TEST_F(ImageOpen, ConcatenatedGzipMembersAndZeroPadding) {
    make_gzip("a.gz", "first half,");
    make_gzip("b.gz", "second half");
    // Gzip members may follow one another in one file and unpack to their joined contents. Zero
    // bytes behind the last are accepted as padding, while other trailing bytes fail the open, as
    // DamagedArchivesFailCleanly checks.
    run_in_dir("cat a.gz b.gz > both.gz && head -c 1024 /dev/zero >> both.gz");
    EXPECT_EQ(opened_bytes("both.gz"), "first half,second half");
}

TEST_F(ImageOpen, ArchivesGiveTheirFirstRegularMember) {
    const std::string image = image_bytes("hd", 300000);
    // The directory comes first and has to be skipped; "readme" comes last and must not be added
    // to the image.
    make_archive("zip -q -X", "disk.zip", {{"dir/", ""}, {"disk.image", image}, {"readme", "x"}});
    make_archive("lha aq", "disk.lha", {{"disk.image", image}, {"readme", "x"}});
    make_archive("lha aq", "other.Lzh", {{"rom", "lzh rom"}});
    // Opened below as "appended": an upper-case .ZIP is tried as a suffix, unlike the .ADZ in
    // NameRules.
    make_archive("zip -q -X", "appended.ZIP", {{"rom", "zip rom"}});
    EXPECT_EQ(opened_bytes("disk.zip"), image);
    EXPECT_EQ(opened_bytes("disk.lha"), image);
    EXPECT_EQ(opened_bytes("other.Lzh"), "lzh rom");
    EXPECT_EQ(opened_bytes("appended"), "zip rom");
}

TEST_F(ImageOpen, AppendedLhaBeatsAppendedZip) {
    make_archive("zip -q -X", "img.zip", {{"m", "zip"}});
    make_archive("lha aq", "img.LZH", {{"m", "lha"}});
    EXPECT_EQ(opened_bytes("img"), "lha");
}

TEST_F(ImageOpen, OtherCompressedStreamsThroughTheSameRule) {
    if (std::system("command -v xz >/dev/null") != 0) GTEST_SKIP() << "no xz here";
    write_file("img", "xz inside");
    // The .z file holds an xz stream, so the format has to be found from the content. The plain
    // img has the same bytes and is removed, or reading it by mistake would pass unnoticed.
    run_in_dir("xz -c img > img.z && rm img");
    EXPECT_EQ(opened_bytes("img"), "xz inside");
}

TEST_F(ImageOpen, CopyIsPrivateUnlinkedAndWritesStayInIt) {
    const std::string image = image_bytes("disk", 20000);
    make_archive("lha aq", "fd1.image.lha", {{"fd1.image", image}});
    const std::string packed = file_bytes("fd1.image.lha");

    FILE *f = image_fopen(at("fd1.image").c_str(), "rb+");
    ASSERT_NE(f, nullptr);
    struct stat st;
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    // The mask drops the file type and keeps the permission bits, so the copy is readable and
    // writable by its owner alone. A link count of 0 means the name is already gone and the system
    // frees the space when the stream closes, even after a crash.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_TRUE(no_copies_left());
    ASSERT_NE(unpacked_files, nullptr);
    // rfind with position 0 tests for a prefix. The node still records the path the copy had,
    // although nothing exists there any more.
    EXPECT_EQ(std::string(unpacked_files->name).rfind(copies + "/", 0), 0u);

    // A stream open for update needs a seek between writing and reading, so the one after the
    // fwrite does more than go back to the start.
    ASSERT_EQ(std::fseek(f, 512, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("written by the Mac", 1, 18, f), 18u);
    ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
    std::string changed = image;
    changed.replace(512, 18, "written by the Mac");
    EXPECT_EQ(read_all(f), changed);
    EXPECT_EQ(image_fclose(f), 0);

    EXPECT_EQ(file_bytes("fd1.image.lha"), packed);
    // A new open unpacks the archive again, so the 18 bytes written before are gone.
    EXPECT_EQ(opened_bytes("fd1.image"), image);
}

TEST_F(ImageOpen, ListIsNewestFirstAndClosersUnlinkOnlyTheirNode) {
    make_gzip("a.gz", "a");
    make_gzip("b.gz", "b");
    write_file("plain", "p");
    FILE *a = image_fopen(at("a.gz").c_str(), "rb");
    FILE *b = image_fopen(at("b.gz").c_str(), "rb");
    ASSERT_TRUE(a && b);
    ASSERT_NE(unpacked_files, nullptr);
    // The node addresses are kept to show that closing other streams leaves these very nodes in
    // place, not just nodes with equal content.
    unpacked_file *const head = unpacked_files, *const tail = head->next;
    EXPECT_EQ(head->stream, b);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->stream, a);
    EXPECT_EQ(tail->next, nullptr);

    // A plain stream has no node, so its close must find nothing in the list and still succeed.
    FILE *p = image_fopen(at("plain").c_str(), "rb");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(image_fclose(p), 0);
    EXPECT_EQ(unpacked_files, head);
    EXPECT_EQ(head->next, tail);
    EXPECT_EQ(tail->stream, a);

    // Closes the older stream, whose node is the last one, so the removal has to mend the link in
    // the node before it and not the list head.
    EXPECT_EQ(image_fclose(a), 0);
    EXPECT_EQ(unpacked_files, head);
    EXPECT_EQ(head->next, nullptr);

    FILE *again = image_fopen(at("a.gz").c_str(), "rb");
    ASSERT_NE(again, nullptr);
    // Closes b and again together; both pointers are dead from here on.
    image_fclose_all();
    EXPECT_EQ(unpacked_files, nullptr);
}

// Every one of these fails the open and leaves no copy, node or descriptor.
TEST_F(ImageOpen, DamagedArchivesFailCleanly) {
    std::string random;
    for (int i = 0; i < 50000; i++)
        random += char((i * 2654435761u) >> 13);
    make_gzip("good.gz", random); // incompressible: stored blocks, guarded by the CRC only
    const std::string gz = file_bytes("good.gz");
    make_archive("zip -q -X", "good.zip", {{"m", random}});
    const std::string zip = file_bytes("good.zip");
    make_archive("lha aq", "good.lha", {{"m", image_bytes("lha", 40000)}});
    const std::string lha = file_bytes("good.lha");
    // Takes the string by value, so the good archive stays whole for the next case. The XOR turns
    // one bit over and therefore changes the byte whatever it was.
    auto flipped = [](std::string s, size_t at) {
        s[at] = char(s[at] ^ 0x20);
        return s;
    };

    // A gzip member ends in four bytes of CRC and four of length. Size - 6 thus falls in the CRC
    // and size - 2 in the length, so each check is tried on its own with the data intact.
    const struct {
        const char *why, *name;
        std::string bytes;
    } cases[] = {
        {"truncated gzip", "a.gz", gz.substr(0, gz.size() / 2)},
        {"gzip data damaged in a stored block", "b.gz", flipped(gz, gz.size() / 2)},
        {"gzip CRC damaged", "c.gz", flipped(gz, gz.size() - 6)},
        {"gzip length damaged", "d.gz", flipped(gz, gz.size() - 2)},
        {"gzip followed by garbage", "e.gz", gz + "garbage"},
        {"an empty .gz", "f.gz", ""},
        {"a .gz that is not compressed at all", "g.z", "just text"},
        {"zip member damaged", "h.zip", flipped(zip, zip.size() / 2)},
        {"truncated zip", "i.zip", zip.substr(0, zip.size() / 3)},
        {"lha member damaged", "j.lha", flipped(lha, lha.size() / 2)},
        {"truncated lha", "k.lzh", lha.substr(0, lha.size() / 2)},
        {"not an archive", "l.zip", "PK but not really"},
    };
    make_archive("zip -q -X", "dirs.zip", {{"only-a-dir/", ""}});
    for (const auto &c : cases)
        write_file(c.name, c.bytes);

    // Counted after the archives are made and before the first open, so any difference at the end
    // comes from the failed opens.
    const int descriptors = open_descriptors();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(image_fopen(at(c.name).c_str(), "rb"), nullptr);
        EXPECT_EQ(unpack_image(at(c.name).c_str(), at("target").c_str()), 0);
    }
    EXPECT_EQ(image_fopen(at("dirs.zip").c_str(), "rb"), nullptr);
    EXPECT_EQ(unpacked_files, nullptr);
    EXPECT_TRUE(no_copies_left());
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(ImageOpen, SizeLimitRefusesLargerImages) {
    const std::string at_limit = image_bytes("limit", 100000);
    make_gzip("fits.gz", at_limit);
    make_gzip("over.gz", at_limit + "!");
    make_archive("zip -q -X", "over.zip", {{"m", at_limit + "!"}});
    make_archive("lha aq", "over.lha", {{"m", at_limit + "!"}});
    // The limit is inclusive: 100000 bytes still open, 100001 do not. It is lowered only after the
    // archives exist.
    unpacked_size_limit = at_limit.size();
    EXPECT_EQ(opened_bytes("fits.gz"), at_limit);
    EXPECT_EQ(opened_bytes("over.gz"), "<null>");
    EXPECT_EQ(opened_bytes("over.zip"), "<null>");
    EXPECT_EQ(opened_bytes("over.lha"), "<null>");
    EXPECT_TRUE(no_copies_left());
}

// Which limit stopped the unpacking is said with the limit's own words:
// the size cap (lowered here), or the free space of the temporary folder
// (here with a reserve larger than any disk, so that nothing fits). An
// archive that declares its member's size is refused before any copying;
// a gzip stream when it reaches the limit.
TEST_F(ImageOpen, EachSizeLimitSaysItsOwnReason) {
    // One byte more than 1 MB, so the lowered cap is passed by the smallest possible amount.
    const std::string image = image_bytes("big", (1 << 20) + 1);
    make_gzip("big.gz", image);
    make_archive("zip -q -X", "big.zip", {{"m", image}});
    make_archive("lha aq", "big.lha", {{"m", image}});
    constexpr uint64_t mb = 1 << 20;
    // The last row breaks both limits at once and settles which is reported: the lack of room
    // comes before the cap.
    const struct {
        const char *why;
        uint64_t cap, reserve;
        const char *says;
        int error;
    } cases[] = {
        {"the cap", mb, 256 * mb, "it unpacks to more than 1 MB", EFBIG},
        {"the room", 2048 * mb, ~uint64_t(0) / 2, "no room to unpack it in the temporary folder",
         ENOSPC},
        {"the room before the cap", mb, ~uint64_t(0) / 2,
         "no room to unpack it in the temporary folder", ENOSPC},
    };
    for (const auto &c : cases) {
        unpacked_size_limit = c.cap;
        unpack_reserve_minimum = c.reserve;
        for (const char *name : {"big.gz", "big.zip", "big.lha"}) {
            SCOPED_TRACE(std::string(c.why) + ", " + name);
            // Cleared so that the same error left by the previous archive cannot satisfy the
            // check.
            errno = 0;
            EXPECT_EQ(image_fopen(at(name).c_str(), "rb"), nullptr);
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(image_open_failure(), "Cannot open " + at(name) + ": " + c.says + ".");
        }
    }
    EXPECT_EQ(unpacked_files, nullptr);
    EXPECT_TRUE(no_copies_left());
    // Raised to the exact size of the image, 1048577 bytes, with the usual reserve back, to show
    // that only the limits had stopped it.
    unpacked_size_limit = mb + 1;
    unpack_reserve_minimum = 256 * mb;
    EXPECT_EQ(opened_bytes("big.gz"), image) << "the image itself is fine";
}

// The unpacked copy being written, seen through this process's descriptors
// (its name is gone): its size, or -1 while there is none.
long long copy_size_so_far(const std::string &copies) {
    // Descriptors come and go on the unpacking thread during this walk, so a link that can't be
    // read is skipped through the error code. For an unlinked file the link still begins with its
    // old path, and stat on the /proc entry reaches the open file itself.
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (ec || target.rfind(copies + "/kestrova-", 0) != 0) continue;
        struct stat st;
        if (stat(e.path().c_str(), &st) == 0) return st.st_size;
    }
    return -1;
}

// A quit that begins while an image is unpacked on another thread (one
// dropped on the window) ends the unpacking: the open fails with its own
// reason and leaves no copy, node or descriptor. The stream holds 1.9 GB,
// far more than is unpacked before the quit; the wait for the open is only
// a guard against a hang.
TEST_F(ImageOpen, AQuitStopsTheUnpacking) {
    std::vector<std::string> names = {"huge.gz"};
    // Zeros shrink to very little, so the input is small on disk. Thirty members of 64 MB make
    // 1920 MB, just under the 2048 MB cap, so the cap cannot end the unpacking before the quit
    // does.
    run_in_dir("head -c 64M /dev/zero | gzip -1 > member.gz");
    run_in_dir("for i in $(seq 30); do cat member.gz; done > huge.gz && rm member.gz");
    // Through libarchive: a zstd stream of as many frames.
    if (std::system("command -v zstd >/dev/null") == 0) {
        run_in_dir("head -c 64M /dev/zero | zstd -q -1 > member.zst");
        run_in_dir("for i in $(seq 30); do cat member.zst; done > huge.z && rm member.zst");
        names.push_back("huge.z");
    }
    const int descriptors = open_descriptors();
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        // The previous round left the flag raised; without this the second name would be cancelled
        // at once.
        quit_begun = false;
        struct outcome {
            FILE *stream;
            int error;
            std::string says;
        };
        // errno belongs to a thread, so it has to be read on the one that ran the open. The braces
        // evaluate from left to right, so it is saved before image_open_failure is called.
        std::future<outcome> open = std::async(std::launch::async, [&] {
            FILE *f = image_fopen(at(name).c_str(), "rb");
            return outcome{f, errno, image_open_failure()};
        });
        // The quit comes once the unpacking is well under way.
        for (int i = 0; i < 2000 && copy_size_so_far(copies) < (16 << 20); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The wait above lasts at most 2000 times 5 ms, about ten seconds plus the scans, or until
        // 16 MB are written.
        quit_begun = true;
        ASSERT_EQ(open.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        const outcome o = open.get();
        EXPECT_EQ(o.stream, nullptr);
        EXPECT_EQ(o.error, ECANCELED);
        EXPECT_EQ(o.says, "Cannot open " + at(name) + ": the quit stopped its unpacking.");
        EXPECT_EQ(unpacked_files, nullptr);
        EXPECT_TRUE(no_copies_left());
        EXPECT_EQ(open_descriptors(), descriptors);
    }
}

TEST_F(ImageOpen, UnpackImageToANamedTarget) {
    make_gzip("rom.gz", "rom bytes");
    EXPECT_EQ(unpack_image(at("rom").c_str(), at("out").c_str()), 1);
    EXPECT_EQ(file_bytes("out"), "rom bytes");
    // A source that isn't there gives 0 and must not leave an empty target file.
    EXPECT_EQ(unpack_image(at("absent").c_str(), at("out2").c_str()), 0);
    EXPECT_FALSE(fs::exists(at("out2")));
}

TEST_F(ImageOpen, NoPlaceForTheCopyFailsTheOpen) {
    make_gzip("rom.gz", "rom bytes");
    // The folder doesn't exist, so no copy can be created and the open has to fail although the
    // archive is good. TearDown puts TMPDIR back.
    setenv("TMPDIR", (dir + "/no-such-dir").c_str(), 1);
    EXPECT_EQ(image_fopen(at("rom.gz").c_str(), "rb"), nullptr);
    EXPECT_EQ(unpacked_files, nullptr);
}

// The bytes of a string literal, NULs included.
template <size_t N> std::string literal(const char (&text)[N]) {
    // N counts the closing NUL, which is left off. The explicit length keeps the inner NULs;
    // without it the lrzip bytes would end after "LRZI".
    return std::string(text, N - 1);
}

// Content that looks like a stream of lrzip, lzop or grzip, which
// libarchive would hand to that program: a stand-in of each on PATH must
// never run, whatever the name says.
TEST_F(ImageOpen, NoProgramIsEverRun) {
    fs::create_directory(at("bin"));
    for (const char *program : {"lrzip", "lzop", "grzip"}) {
        const std::string script = at(std::string("bin/") + program);
        write_file(std::string("bin/") + program,
                   "#!/bin/sh\ntouch '" + at("ran") + "'\nhead -c 600000 /dev/zero\n");
        chmod(script.c_str(), 0755);
    }
    // Copied into a string because the setenv that follows may invalidate what getenv returned.
    // The old path stays behind the new folder, so that touch and head are still found.
    const std::string old_path = std::getenv("PATH");
    setenv("PATH", (at("bin") + ":" + old_path).c_str(), 1);
    const struct {
        const char *why;
        std::string magic;
    } streams[] = {
        {"lrzip", literal("LRZI\0\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0")},
        {"lzop", literal("\x89LZO\0\r\n\x1a\n\x10\x30\x20\x80\x09\x40\x02\x01\x03\0\0\0\0")},
        {"grzip", literal("GRZipII\0\x02\x04:)\0\0\0\0\0\0\0\0")},
    };
    for (const auto &c : streams) {
        SCOPED_TRACE(c.why);
        for (const char *name : {"rom.gz", "rom.zip", "rom.lha"}) {
            write_file(name, c.magic + std::string(4096, 'x'));
            // Compared inside EXPECT_TRUE so that a failure prints the name and not the whole
            // content.
            EXPECT_TRUE(opened_bytes(name) == "<null>") << name;
        }
    }
    // TearDown doesn't restore PATH. The checks above are all EXPECTs, which don't leave the test,
    // so this line is reached even when one fails.
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_FALSE(fs::exists(at("ran"))) << "an external program ran";
}

// Each failure but a missing file has its line, with the name and the
// reason, and an errno to match; a missing file has none.
TEST_F(ImageOpen, FailuresSayWhatFailed) {
    fs::create_directory(at("folder"));
    fs::create_directory(at("other.gz"));
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and here none does. The
    // opener has to refuse it without waiting, under a compressed name too.
    ASSERT_EQ(mkfifo(at("rom.gz").c_str(), 0600), 0);
    write_file("bad.gz", "not compressed at all");
    make_archive("zip -q -X", "dirs.zip", {{"only-a-dir/", ""}});
    write_file("locked", "rom");
    // Mode 0 doesn't keep root from reading, so for root the row gets a null text and is skipped.
    chmod(at("locked").c_str(), 0);
    const bool root = geteuid() == 0; // reads anything
    const struct {
        const char *name, *says;
        int error;
    } cases[] = {
        {"absent", "", ENOENT},
        {"folder", ": it is a folder.", EISDIR},
        {"other.gz", ": it is a folder.", EISDIR},
        {"fifo", ": not a regular file.", ENODEV},
        {"rom.gz", ": not a regular file.", ENODEV},
        {"bad.gz", ": damaged, or not compressed.", EINVAL},
        {"dirs.zip", ": the archive holds no regular file.", EINVAL},
        {"locked", root ? nullptr : ": Permission denied.", EACCES},
    };
    for (const auto &c : cases) {
        if (!c.says) continue;
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(image_fopen(at(c.name).c_str(), "rb"), nullptr);
        EXPECT_EQ(errno, c.error);
        // An empty text in the table means that no message at all is expected, not one without a
        // reason.
        EXPECT_EQ(image_open_failure(), *c.says ? "Cannot open " + at(c.name) + c.says : "");
    }
    EXPECT_TRUE(no_copies_left());
}

// A ROM needs its first 512 KB: the unpacking stops there, however long
// the image is, and the copy holds exactly those bytes.
TEST_F(ImageOpen, NeededBytesEndTheUnpacking) {
    const std::string image = image_bytes("long", 3 << 20);
    make_gzip("rom.gz", image);
    make_archive("zip -q -X", "rom.zip", {{"m", image}});
    // The image has 3 MB and the limit is 1 MB, so these opens succeed only if the limit is held
    // against the 0x80000 bytes asked for, 524288, and not against the full size.
    unpacked_size_limit = 1 << 20; // the whole image would be refused
    for (const char *name : {"rom.gz", "rom.zip"}) {
        SCOPED_TRACE(name);
        FILE *f = image_fopen(at(name).c_str(), "rb", 0x80000);
        ASSERT_NE(f, nullptr);
        struct stat st;
        ASSERT_EQ(fstat(fileno(f), &st), 0);
        // The size of the copy is checked as well as its content, so bytes unpacked beyond the
        // need would show.
        EXPECT_EQ(st.st_size, 0x80000);
        EXPECT_EQ(read_all(f), image.substr(0, 0x80000));
        image_fclose(f);
    }
}

// The temporary file system keeps a tenth of its size, and at least
// 256 MB, free.
TEST(UnpackRoom, KeepsTheReserveFree) {
    constexpr uint64_t mb = 1 << 20, gb = mb << 10;
    // For 100 GB a tenth is 10 GB, so 50 GB free leave 40. For 1 GB a tenth is about 102 MB, so
    // the 256 MB minimum counts and 800 MB leave 544. Free space at or below the reserve gives 0,
    // where a bare unsigned subtraction would wrap to a huge number. The last row uses the largest
    // values, to catch arithmetic that overflows.
    const struct {
        uint64_t size, free, room;
    } cases[] = {
        {100 * gb, 50 * gb, 40 * gb},
        {100 * gb, 10 * gb, 0},
        {100 * gb, 10 * gb + 1, 1},
        {1 * gb, 800 * mb, 544 * mb},
        {1 * gb, 256 * mb, 0},
        {1 * gb, 0, 0},
        {0, 0, 0},
        {~uint64_t(0), ~uint64_t(0), ~uint64_t(0) - ~uint64_t(0) / 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unpack_room(c.size, c.free), c.room) << c.size << " " << c.free;
}

} // namespace
