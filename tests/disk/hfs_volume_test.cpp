// The HFS builder checked by Debian's hfsutils (another implementation of
// the format): names in the catalog's order, which hcopy's lookups through
// the index depend on, both forks and the Finder's type and creator; and the
// reader checked on the builder's volumes, on volumes hfsutils changed, and
// on damaged ones.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "disk/hfs_volume.h"
#include "hfs_tools.h"

namespace fs = std::filesystem;

namespace {

// Only the bytes and their count are set for each fork; extents, hash and id stay at their
// defaults until hfs_build. The type takes the first four bytes of the Finder information and the
// creator the next four, so both strings need at least four characters.
hfs_node file_node(const std::string &name, const std::string &data, const std::string &rsrc,
                   const char *type = "????", const char *creator = "????") {
    hfs_node n;
    n.name = name;
    n.data.bytes.assign(data.begin(), data.end());
    n.data.size = data.size();
    n.resource.bytes.assign(rsrc.begin(), rsrc.end());
    n.resource.size = rsrc.size();
    std::memcpy(n.finder_info, type, 4);
    std::memcpy(n.finder_info + 4, creator, 4);
    n.created = n.modified = 3000000000u;
    return n;
}

// The name of the node handed to build as the root becomes the name of the volume.
hfs_node folder_node(const std::string &name) {
    hfs_node n;
    n.name = name;
    n.folder = true;
    return n;
}

// Each test builds a tree with build, lets hfsutils work on the image through tool and fetch, and
// reads it again with read_back. HOME is the test's own folder, so the volume that one hmount call
// names stays current for the tool calls after it, and hmount has to come before them.
class HfsVolume : public testing::Test {
  protected:
    fs::path dir;
    fs::path image;

    void SetUp() override {
        dir = fresh_test_folder("kestrova-hfs",
                                testing::UnitTest::GetInstance()->current_test_info()->name());
        image = dir / "volume.image";
    }
    void TearDown() override {
        // The variable only has to exist: KEEP with an empty value keeps the folder as well.
        if (!getenv("KEEP")) fs::remove_all(dir);
    }

    // The root is not const because hfs_build writes ids and fork hashes into it, which the tests
    // later compare with what the reader finds. If the image cannot be opened, why stays empty, so
    // a test that expects a refusal with a reason does not mistake this for one.
    bool build(hfs_node &root, uint64_t free_bytes, std::string &why) {
        const int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool ok = hfs_build(root, free_bytes, fd, why);
        close(fd);
        return ok;
    }

    hfs_tool_result tool(std::vector<std::string> args) { return run_hfs_tool(dir, args); }

    // hcopy expands * ? [ { in its arguments; a backslash quotes them.
    macbinary_view fetch(const std::string &mac_path) {
        // The output of an earlier fetch is removed first. Were it left, a failing hcopy would
        // hand back the previous file's contents; now file_text gives an empty string and
        // parse_macbinary a view with empty fields.
        const fs::path out = dir / "fetched.bin";
        fs::remove(out);
        std::string quoted;
        for (char c : mac_path) {
            // strchr also finds the terminating zero of its list, so c itself is tested to leave a
            // zero byte unquoted. The name N*x goes out as N\*x.
            if (std::strchr("*?[]{}\\", c) && c) quoted += '\\';
            quoted += c;
        }
        // A method that returns a value cannot use ASSERT, so a failed copy is recorded here and
        // the caller goes on with an empty view.
        EXPECT_EQ(tool({"hcopy", "-m", quoted, out.string()}).status, 0) << mac_path;
        return parse_macbinary(file_text(out));
    }

    // The size comes from the file itself and not from the volume's header, so a shortened image
    // can be told from a whole one. pread takes its own offset and is not disturbed by the seek; a
    // short read counts as a failure.
    bool read_back(hfs_node &root, std::string &why) {
        const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
        const uint64_t size = uint64_t(lseek(fd, 0, SEEK_END));
        const bool ok =
            hfs_read([fd](uint64_t at, void *p,
                          size_t n) { return pread(fd, p, n, off_t(at)) == ssize_t(n); },
                     size, root, why);
        close(fd);
        return ok;
    }

    // The fork has to come from read_back, since its extents are places in the image, and the
    // image must not have changed since. Pieces are joined in the order they arrive.
    std::string fork_bytes(const hfs_fork &f) {
        const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
        std::string s;
        hfs_read_fork([fd](uint64_t at, void *p,
                           size_t n) { return pread(fd, p, n, off_t(at)) == ssize_t(n); },
                      f,
                      [&s](const uint8_t *p, size_t n) {
                          s.append(reinterpret_cast<const char *>(p), n);
                          return true;
                      });
        close(fd);
        return s;
    }
};

// Looks at direct children only and compares names byte for byte, case included. The pointer leads
// into the folder's own vector, so reading into the same tree again makes it stale.
const hfs_node *child(const hfs_node &folder, const std::string &name) {
    for (const hfs_node &c : folder.children)
        if (c.name == name) return &c;
    return nullptr;
}

// Every Mac Roman character that may stand in a name, one file each, and
// enough files for index nodes above the leaves: hcopy finds each by name
// only if the builder's order is the catalog's.
TEST_F(HfsVolume, HfsutilsFindsEveryNameAndBothForks) {
    hfs_node root = folder_node("Shared Test");
    root.children.push_back(file_node("ReadMe", "hello, Macintosh\r", "", "TEXT", "ttxt"));
    root.children.push_back(file_node("Empty", "", ""));
    std::string big(70000, '\0');
    // The i / 251 term keeps blocks from repeating: byte 0 is 0, but byte 512 is 3584 + 2, which
    // is 2 after the cut to eight bits. A block read from the wrong place therefore shows up in
    // the comparison.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 7 + i / 251);
    root.children.push_back(file_node("Both Forks", big, std::string(700, 'r'), "APPL", "KSTR"));
    root.children.push_back(file_node(std::string(31, 'L'), "long", ""));
    hfs_node sub = folder_node("Sub");
    hfs_node deeper = folder_node("Deeper");
    deeper.children.push_back(file_node("Inner", "inside", "res", "ttro", "ttxt"));
    // push_back copies the node, so a folder must be filled before it goes into its parent.
    sub.children.push_back(deeper);
    std::vector<std::string> names;
    // The counter is an int because an eight-bit one could never pass 0xFF and end the loop. The
    // colon separates the parts of a Macintosh path and cannot be in a name. Each file holds its
    // own code, such as c65 for NAx, so finding the wrong file is noticed.
    for (int c = 0x20; c <= 0xFF; c++) {
        if (c == ':' || c == 0x7F) continue;
        const std::string name = std::string("N") + char(c) + "x";
        names.push_back(name);
        sub.children.push_back(file_node(name, "c" + std::to_string(c), ""));
    }
    // Names that differ only in case are one name to the Macintosh: keep one.
    std::vector<hfs_node> unique;
    // The first of several equal names stays, so NAx (0x41) wins over Nax (0x61). Without this
    // step the builder would refuse the whole volume, as BuilderRefusesWhatHfsCannotHold shows for
    // twins.
    for (hfs_node &n : sub.children) {
        bool seen = false;
        for (const hfs_node &u : unique)
            seen = seen || hfs_compare_names(u.name, n.name) == 0;
        if (!seen) unique.push_back(n);
    }
    sub.children = unique;
    root.children.push_back(sub);
    std::string why;
    // The free megabyte also lifts the volume over the 800 KB that hfsutils asks for.
    ASSERT_TRUE(build(root, 1 << 20, why)) << why;

    ASSERT_EQ(tool({"hmount", image.string()}).status, 0);
    const hfs_tool_result top = tool({"hls", "-1", ":"});
    EXPECT_EQ(top.out, "Both Forks\nEmpty\n" + std::string(31, 'L') + "\nReadMe\nSub\n");
    const macbinary_view readme = fetch(":ReadMe");
    EXPECT_EQ(readme.name, "ReadMe");
    EXPECT_EQ(readme.type + readme.creator, "TEXTttxt");
    EXPECT_EQ(readme.data, "hello, Macintosh\r");
    const macbinary_view both = fetch(":Both Forks");
    EXPECT_EQ(both.type + both.creator, "APPLKSTR");
    EXPECT_EQ(both.data, big);
    EXPECT_EQ(both.rsrc, std::string(700, 'r'));
    const macbinary_view empty = fetch(":Empty");
    EXPECT_EQ(empty.data.size() + empty.rsrc.size(), 0u);
    // A failed fetch would have two empty forks too; the type and creator show that a real header
    // arrived.
    EXPECT_EQ(empty.type + empty.creator, "????????");
    const macbinary_view inner = fetch(":Sub:Deeper:Inner");
    EXPECT_EQ(inner.data + "/" + inner.rsrc + "/" + inner.type, "inside/res/ttro");
    for (const hfs_node &n : unique) {
        if (n.folder) continue;
        const macbinary_view v = fetch(":Sub:" + n.name);
        EXPECT_EQ(v.data, std::string(n.data.bytes.begin(), n.data.bytes.end()))
            << "name byte " << int(uint8_t(n.name[1]));
    }
    // hfsutils' own check of the volume's structures.
    EXPECT_EQ(tool({"hvol"}).status, 0);
}

// The reader gives back what the builder laid down, and what hfsutils then
// changed: a new file, a file written over, a deletion, a rename, a folder.
TEST_F(HfsVolume, ReaderFollowsBuilderAndHfsutils) {
    hfs_node root = folder_node("Round Trip");
    root.children.push_back(file_node("Keep", "kept bytes", "kept rsrc", "TEXT", "ttxt"));
    root.children.push_back(file_node("Gone", "to delete", ""));
    root.children.push_back(file_node("Old Name", "renamed", ""));
    hfs_node f = folder_node("Folder");
    f.children.push_back(file_node("Change", "before", ""));
    root.children.push_back(f);
    std::string why;
    ASSERT_TRUE(build(root, 4 << 20, why)) << why;

    hfs_node back;
    ASSERT_TRUE(read_back(back, why)) << why;
    EXPECT_EQ(back.name, "Round Trip");
    ASSERT_EQ(back.children.size(), 4u);
    const hfs_node *keep = child(back, "Keep");
    ASSERT_TRUE(keep);
    EXPECT_EQ(fork_bytes(keep->data), "kept bytes");
    EXPECT_EQ(fork_bytes(keep->resource), "kept rsrc");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(keep->finder_info), 8), "TEXTttxt");
    EXPECT_EQ(keep->id, child(root, "Keep")->id);
    // hfs_fork_hash stores its result in the fork it is given, and keep is const, so it works on a
    // copy.
    hfs_fork fork = keep->data;
    ASSERT_TRUE(hfs_fork_hash(
        [this](uint64_t at, void *p, size_t n) {
            std::ifstream in(image, std::ios::binary);
            in.seekg(std::streamoff(at));
            return bool(in.read(static_cast<char *>(p), std::streamsize(n)));
        },
        fork));
    EXPECT_EQ(fork.hash, child(root, "Keep")->data.hash);

    ASSERT_EQ(tool({"hmount", image.string()}).status, 0);
    std::ofstream(dir / "new.txt") << std::string(5000, 'n');
    std::ofstream(dir / "changed.txt") << "after, and longer";
    EXPECT_EQ(tool({"hcopy", "-r", (dir / "new.txt").string(), ":Folder:New"}).status, 0);
    EXPECT_EQ(tool({"hdel", ":Folder:Change"}).status, 0);
    EXPECT_EQ(tool({"hcopy", "-r", (dir / "changed.txt").string(), ":Folder:Change"}).status, 0);
    EXPECT_EQ(tool({"hdel", ":Gone"}).status, 0);
    // One call both renames the file and moves it to another folder; its id has to survive both,
    // which the last check of this test relies on.
    EXPECT_EQ(tool({"hrename", ":Old Name", ":Folder:New Name"}).status, 0);
    EXPECT_EQ(tool({"hmkdir", ":Made"}).status, 0);
    EXPECT_EQ(tool({"humount"}).status, 0);

    // The second read goes into the same tree, so the reader must replace the old children;
    // otherwise Gone would still be found.
    ASSERT_TRUE(read_back(back, why)) << why;
    EXPECT_FALSE(child(back, "Gone"));
    EXPECT_FALSE(child(back, "Old Name"));
    ASSERT_TRUE(child(back, "Made"));
    EXPECT_TRUE(child(back, "Made")->folder);
    const hfs_node *folder = child(back, "Folder");
    ASSERT_TRUE(folder);
    ASSERT_TRUE(child(*folder, "New"));
    EXPECT_EQ(fork_bytes(child(*folder, "New")->data), std::string(5000, 'n'));
    EXPECT_EQ(fork_bytes(child(*folder, "Change")->data), "after, and longer");
    ASSERT_TRUE(child(*folder, "New Name"));
    EXPECT_EQ(child(*folder, "New Name")->id, child(root, "Old Name")->id);
}

// A catalog of more nodes than the header's map covers has map nodes;
// hfsutils reads them and allocates new nodes through them.
TEST_F(HfsVolume, ALargeCatalogHasMapNodesThatHfsutilsUses) {
    hfs_node root = folder_node("Many Files");
    for (int i = 0; i < 3000; i++)
        root.children.push_back(file_node("File " + std::to_string(10000 + i), "", ""));
    std::string why;
    ASSERT_TRUE(build(root, 1 << 20, why)) << why;
    ASSERT_EQ(tool({"hmount", image.string()}).status, 0);
    std::ofstream(dir / "one") << "one";
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(tool({"hcopy", "-r", (dir / "one").string(), ":New " + std::to_string(i)}).status,
                  0);
    // An empty string is also what a failed fetch returns, so here the status check inside fetch
    // is what proves the file was found.
    EXPECT_EQ(fetch(":File 12999").data, "");
    EXPECT_EQ(fetch(":New 49").data, "one");
    EXPECT_EQ(tool({"humount"}).status, 0);
    hfs_node back;
    ASSERT_TRUE(read_back(back, why)) << why;
    EXPECT_EQ(back.children.size(), 3050u);
}

// A file that hfsutils had to scatter over the holes of a full volume:
// more than three extents, so the rest are in the extents overflow tree,
// which the reader follows.
TEST_F(HfsVolume, ReaderFollowsOverflowExtents) {
    hfs_node root = folder_node("Scattered");
    std::string why;
    // hfsutils takes no volume under 800 KB.
    ASSERT_TRUE(build(root, 900 * 1024, why)) << why;
    ASSERT_EQ(tool({"hmount", image.string()}).status, 0);
    std::string piece(16384, '\0'), big(100000, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 13 + i / 509);
    std::ofstream(dir / "piece", std::ios::binary) << piece;
    std::ofstream(dir / "big", std::ios::binary) << big;
    int pieces = 0;
    // A failing copy is the expected end of the loop: the volume is full. With 900 KB free and 16
    // KB a piece that comes after about 56 pieces, well before the limit of 100.
    while (pieces < 100 &&
           tool({"hcopy", "-r", (dir / "piece").string(), ":p" + std::to_string(pieces)}).status ==
               0)
        pieces++;
    // Deleting every second piece leaves 16 KB holes with a surviving file between them. The
    // 100000 bytes of Big need several such holes, more than the three extents a catalog record
    // holds.
    for (int i = 0; i < pieces; i += 2)
        ASSERT_EQ(tool({"hdel", ":p" + std::to_string(i)}).status, 0);
    ASSERT_EQ(tool({"hcopy", "-r", (dir / "big").string(), ":Big"}).status, 0);
    EXPECT_EQ(tool({"humount"}).status, 0);

    hfs_node back;
    ASSERT_TRUE(read_back(back, why)) << why;
    const hfs_node *scattered = child(back, "Big");
    ASSERT_TRUE(scattered);
    EXPECT_GT(scattered->data.extents.size(), 3u) << "not scattered: the test shows nothing";
    // Compared inside EXPECT_TRUE so that a failure does not print both 100000-byte strings.
    EXPECT_TRUE(fork_bytes(scattered->data) == big);
}

// Limits the builder refuses with a reason rather than a volume the
// Macintosh would misread.
TEST_F(HfsVolume, BuilderRefusesWhatHfsCannotHold) {
    struct refused {
        const char *what;
        hfs_node root;
    };
    std::vector<refused> cases;
    cases.push_back({"volume name too long", folder_node(std::string(28, 'v'))});
    hfs_node long_name = folder_node("V");
    long_name.children.push_back(file_node(std::string(32, 'x'), "", ""));
    cases.push_back({"name too long", long_name});
    hfs_node colon = folder_node("V");
    colon.children.push_back(file_node("a:b", "", ""));
    cases.push_back({"colon", colon});
    hfs_node twins = folder_node("V");
    twins.children.push_back(file_node("Same", "", ""));
    twins.children.push_back(file_node("sAME", "", ""));
    cases.push_back({"names equal to the Macintosh", twins});
    for (refused &c : cases) {
        // Fresh for each case, so a reason left by the one before cannot pass for this one's.
        std::string why;
        EXPECT_FALSE(build(c.root, 0, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

// Damage anywhere that matters is refused, not followed.
TEST_F(HfsVolume, ReaderRefusesDamage) {
    hfs_node root = folder_node("Damaged");
    for (int i = 0; i < 40; i++)
        root.children.push_back(file_node("File " + std::to_string(i), std::string(600, 'd'), ""));
    std::string why;
    ASSERT_TRUE(build(root, 1 << 20, why)) << why;
    const std::string good = file_text(image);
    // Catalog position from the MDB: allocation blocks start at sector
    // drAlBlSt, the catalog's first extent at its start block.
    auto be16 = [&](size_t at) { return uint32_t(uint8_t(good[at])) << 8 | uint8_t(good[at + 1]); };
    const size_t blocks_at = size_t(be16(1024 + 28)) * 512;
    // The block size is a four-byte field at offset 20; its low half at 22 is enough while blocks
    // are smaller than 64 KB.
    const size_t block_size = size_t(be16(1024 + 22));
    // With blocks starting at sector 4, 512-byte blocks and a start block of 10, this would be
    // 2048 + 5120 = 7168.
    const size_t catalog = blocks_at + be16(1024 + 150 + 0) * block_size;
    struct damage {
        const char *what;
        size_t offset;
        std::string bytes;
    };
    // Nodes are 512 bytes: node 0 is the tree's header and node 1 the first leaf. A node begins
    // with its forward link, has its type at 8 and its record count at 10, and keeps the first
    // record's offset in its last two bytes. A count of 256 or more would need the whole node for
    // offsets alone. Strings that start with a zero byte carry an explicit length, or they would
    // end there.
    const damage cases[] = {
        {"signature", 1024, "XX"},
        {"block size zero", 1024 + 20, std::string(4, '\0')},
        {"block count past the disk", 1024 + 18, "\xff\xff"},
        {"catalog outside the volume", 1024 + 150, "\xff\xf0"},
        {"header node type", catalog + 8, "\x05"},
        {"first leaf out of range", catalog + 14 + 10, std::string("\x00\x10\x00\x00", 4)},
        {"leaf links to itself", catalog + 512, std::string("\x00\x00\x00\x01", 4)},
        {"record count too large", catalog + 512 + 10, "\x01\x00"},
        {"record offset outside the node", catalog + 512 + 510, "\x01\xff"},
    };
    for (const damage &d : cases) {
        std::string bad = good;
        // As many bytes go in as come out, so the image keeps its size and only the one field
        // differs from the good volume.
        bad.replace(d.offset, d.bytes.size(), d.bytes);
        // The unnamed stream is closed at the end of the statement, so the bytes are in the file
        // before read_back opens it.
        std::ofstream(image, std::ios::binary) << bad;
        hfs_node back;
        EXPECT_FALSE(read_back(back, why)) << d.what;
    }
    // The header at the front is intact and still describes the full volume, so the refusal has to
    // come from comparing it with the real size.
    std::ofstream(image, std::ios::binary) << good.substr(0, good.size() / 2);
    hfs_node back;
    EXPECT_FALSE(read_back(back, why)) << "cut in half";
}

} // namespace
