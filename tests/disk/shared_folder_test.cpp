// A host folder shared as an HFS disk, looked at by Debian's hfsutils: the
// names, forks, types and creators the volume gives each host file; then
// the changes hfsutils (standing in for the Macintosh) makes to the volume,
// mirrored back into the folder, with the trash, the conflicts and a
// damaged volume that leaves the folder alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>

#include "disk/hfs_volume.h"
#include "disk/mac_files.h"
#include "disk/shared_folder.h"
#include "hfs_tools.h"

namespace fs = std::filesystem;

namespace {

void put_file(const fs::path &p, const std::string &bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string be32s(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A MacBinary file of version 1, 2 or 3 (II and III with their CRC); 0: a
// MacBinary III header whose CRC is wrong.
std::string make_macbinary(const std::string &name, const char *type_creator,
                           const std::string &data, const std::string &rsrc, int version) {
    std::string h(128, '\0');
    h[1] = char(name.size());
    h.replace(2, name.size(), name);
    h.replace(65, 8, type_creator);
    h.replace(83, 4, be32s(uint32_t(data.size())));
    h.replace(87, 4, be32s(uint32_t(rsrc.size())));
    if (version != 1) {
        if (version != 2) h.replace(102, 4, "mBIN");
        h[122] = char(version == 2 ? 129 : 130);
        h[123] = char(129);
        const uint16_t crc = macbinary_crc(reinterpret_cast<const uint8_t *>(h.data()), 124);
        h[124] = char(crc >> 8);
        h[125] = char(version == 0 ? crc + 1 : crc);
    }
    auto pad = [](std::string s) {
        s.resize((s.size() + 127) / 128 * 128, '\0');
        return s;
    };
    return h + pad(data) + pad(rsrc);
}

std::string make_apple_double(const char *type_creator, const std::string &rsrc) {
    finder_info info;
    set_type_creator(info, std::string(type_creator, 4).c_str(),
                     std::string(type_creator + 4, 4).c_str());
    const std::vector<uint8_t> h = apple_double_header(info, uint32_t(rsrc.size()));
    return std::string(h.begin(), h.end()) + rsrc;
}

// Every file under a folder with its bytes: the folder as the user sees it.
std::map<std::string, std::string> snapshot(const fs::path &root) {
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root))
        out[fs::relative(e.path(), root).string()] =
            e.is_regular_file() ? file_text(e.path()) : "/";
    return out;
}

class SharedFolder : public testing::Test {
  protected:
    fs::path dir, folder, image;
    shared_folder shared;
    int fd = -1;

    void SetUp() override {
        dir = fresh_test_folder("kestrova-share",
                                testing::UnitTest::GetInstance()->current_test_info()->name());
        folder = dir / "Share Me";
        fs::create_directories(folder);
        image = dir / "volume.image";
    }
    void TearDown() override {
        close_shared_folder(shared);
        if (fd >= 0) close(fd);
        fs::remove_all(dir);
    }

    void share() {
        fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::string why;
        ASSERT_TRUE(share_folder(folder.string(), shared, why, fd)) << why;
        ASSERT_EQ(tool({"hmount", image.string()}).status, 0);
    }

    hfs_tool_result tool(std::vector<std::string> args) { return run_hfs_tool(dir, args); }

    // Both forks and the Finder's type and creator, by hcopy's MacBinary.
    std::string fetch(const std::string &mac_path, std::string *rsrc = nullptr,
                      std::string *type = nullptr) {
        const fs::path out = dir / "fetched.bin";
        fs::remove(out);
        EXPECT_EQ(tool({"hcopy", "-m", mac_path, out.string()}).status, 0) << mac_path;
        const macbinary_view v = parse_macbinary(file_text(out));
        if (rsrc) *rsrc = v.rsrc;
        if (type) *type = v.type + v.creator;
        return v.data;
    }

    // Changes a file's data fork in place, as the Macintosh writes a file
    // it has open: same catalog id, same length.
    void overwrite_in_volume(const std::string &name_in_root, const std::string &bytes) {
        const hfs_reader read = [this](uint64_t at, void *p, size_t n) {
            return pread(fd, p, n, off_t(at)) == ssize_t(n);
        };
        hfs_node root;
        std::string why;
        ASSERT_TRUE(hfs_read(read, uint64_t(lseek(fd, 0, SEEK_END)), root, why)) << why;
        for (const hfs_node &c : root.children)
            if (c.name == name_in_root) {
                ASSERT_EQ(c.data.size, bytes.size());
                ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(c.data.extents[0].offset)),
                          ssize_t(bytes.size()));
                return;
            }
        FAIL() << name_in_root;
    }

    shared_sync_report sync(bool expect_ok = true) {
        EXPECT_EQ(tool({"humount"}).status, 0);
        shared_sync_report r;
        EXPECT_EQ(sync_shared_folder(shared, r), expect_ok) << r.message;
        return r;
    }
};

TEST_F(SharedFolder, VolumeHoldsTheFolder) {
    put_file(folder / "notes.txt", "hello");
    put_file(folder / "empty.dat", "");
    put_file(folder / "Sub/Deeper/inner.c", "int x;\n");
    put_file(folder / "A very long file name that goes on and on.txt", "long");
    put_file(folder / "Café ünïcødé.txt", "accents");
    put_file(folder / "smile 😀", "emoji");
    put_file(folder / "a:b", "colon");
    put_file(folder / "README", "upper");
    put_file(folder / "Readme", "mixed");
    put_file(folder / "app", "app data");
    put_file(folder / "._app", make_apple_double("APPLKSTR", "resource bytes"));
    put_file(folder / "game.bin", make_macbinary("Game", "APPLGAME", "dd", "rr", 2));
    put_file(folder / "old.bin", make_macbinary("Old One", "TEXTttxt", "old data", "", 1));
    put_file(folder / "three.bin", make_macbinary("Third", "PICTttxt", "picture", "pict rsrc", 3));
    put_file(folder / "bad.bin", make_macbinary("Bad", "APPLBAD!", "x", "y", 0));
    fs::create_directories(folder / "Empty Folder");
    share();

    EXPECT_EQ(tool({"hls", "-1", ":"}).out, "A very long file name that.txt\n"
                                            "a/b\n"
                                            "app\n"
                                            "bad.bin\n"
                                            "Caf\216 \237n\225c\277d\216.txt\n"
                                            "Empty Folder\n"
                                            "empty.dat\n"
                                            "Game\n"
                                            "notes.txt\n"
                                            "Old One\n"
                                            "README\n"
                                            "Readme 2\n"
                                            "smile _\n"
                                            "Sub\n"
                                            "Third\n");
    struct expected {
        const char *path, *data, *rsrc, *type;
    };
    const expected cases[] = {
        {":notes.txt", "hello", "", "TEXTttxt"},
        {":empty.dat", "", "", "????????"},
        {":Sub:Deeper:inner.c", "int x;\n", "", "TEXTttxt"},
        {":A very long file name that.txt", "long", "", "TEXTttxt"},
        {":Caf\216 \237n\225c\277d\216.txt", "accents", "", "TEXTttxt"},
        {":a/b", "colon", "", "????????"},
        {":README", "upper", "", "????????"},
        {":Readme 2", "mixed", "", "????????"},
        {":app", "app data", "resource bytes", "APPLKSTR"},
        {":Game", "dd", "rr", "APPLGAME"},
        {":Old One", "old data", "", "TEXTttxt"},
        {":Third", "picture", "pict rsrc", "PICTttxt"},
    };
    for (const expected &c : cases) {
        std::string rsrc, type;
        EXPECT_EQ(fetch(c.path, &rsrc, &type), c.data) << c.path;
        EXPECT_EQ(rsrc, c.rsrc) << c.path;
        EXPECT_EQ(type, c.type) << c.path;
    }
    // A MacBinary file whose CRC is wrong is a plain file.
    EXPECT_EQ(fetch(":bad.bin"), file_text(folder / "bad.bin"));
    EXPECT_EQ(tool({"hls", "-1", ":Empty Folder"}).out, "");

    // Nothing changed: nothing comes back, and the names stay the host's.
    const auto before = snapshot(folder);
    const shared_sync_report r = sync();
    EXPECT_EQ(r.written + r.moved + r.trashed + r.conflicts + r.folders_made, 0) << r.message;
    EXPECT_EQ(snapshot(folder), before);
}

TEST_F(SharedFolder, MacintoshChangesComeBack) {
    put_file(folder / "notes.txt", "first words");
    put_file(folder / "replaced.txt", "old version");
    put_file(folder / "doomed.txt", "delete me");
    put_file(folder / "both sides.txt", "mount text");
    put_file(folder / "game.bin", make_macbinary("Game", "APPLGAME", "dd", "rr", 2));
    put_file(folder / "Sub/moved.c", "moving");
    put_file(folder / "Old Folder/keep.txt", "kept in a renamed folder");
    put_file(folder / "Gone Folder/inside.txt", "folder deleted");
    put_file(folder / "plain.dat", "typed later");
    put_file(folder / "left", "was left");
    put_file(folder / "right", "was right");
    share();

    // The Macintosh's side.
    overwrite_in_volume("notes.txt", "FIRST WORDS");
    overwrite_in_volume("both sides.txt", "MOUNT TEXT");
    overwrite_in_volume("Game", "DD");
    put_file(dir / "in/new.txt", "brand new");
    put_file(dir / "in/replaced.txt", "new version, saved anew");
    put_file(dir / "in/Forked.bin", make_macbinary("Forked", "APPLFORK", "fd", "fork resource", 2));
    EXPECT_EQ(tool({"hcopy", "-r", (dir / "in/new.txt").string(), ":Sub:new.txt"}).status, 0);
    EXPECT_EQ(tool({"hdel", ":replaced.txt"}).status, 0);
    EXPECT_EQ(tool({"hcopy", "-r", (dir / "in/replaced.txt").string(), ":replaced.txt"}).status, 0);
    EXPECT_EQ(tool({"hcopy", "-m", (dir / "in/Forked.bin").string(), ":Forked"}).status, 0);
    EXPECT_EQ(tool({"hdel", ":doomed.txt"}).status, 0);
    EXPECT_EQ(tool({"hrename", ":Sub:moved.c", ":moved and renamed.c"}).status, 0);
    EXPECT_EQ(tool({"hrename", ":Old Folder", ":New Folder Name"}).status, 0);
    EXPECT_EQ(tool({"hdel", ":Gone Folder:inside.txt"}).status, 0);
    EXPECT_EQ(tool({"hrmdir", ":Gone Folder"}).status, 0);
    EXPECT_EQ(tool({"hmkdir", ":Made on the Mac"}).status, 0);
    EXPECT_EQ(tool({"hattrib", "-t", "APPL", "-c", "KSTR", ":plain.dat"}).status, 0);
    EXPECT_EQ(tool({"hrename", ":left", ":swapping"}).status, 0);
    EXPECT_EQ(tool({"hrename", ":right", ":left"}).status, 0);
    EXPECT_EQ(tool({"hrename", ":swapping", ":right"}).status, 0);
    // The host's side, meanwhile.
    put_file(folder / "both sides.txt", "host text!");

    const shared_sync_report r = sync();
    EXPECT_EQ(file_text(folder / "notes.txt"), "FIRST WORDS");
    EXPECT_EQ(file_text(folder / "Sub/new.txt"), "brand new");
    EXPECT_EQ(file_text(folder / "replaced.txt"), "new version, saved anew");
    EXPECT_EQ(file_text(folder / ".kestrova-trash/replaced.txt"), "old version");
    EXPECT_EQ(file_text(folder / ".kestrova-trash/doomed.txt"), "delete me");
    EXPECT_FALSE(fs::exists(folder / "doomed.txt"));
    EXPECT_EQ(file_text(folder / "moved and renamed.c"), "moving");
    EXPECT_FALSE(fs::exists(folder / "Sub/moved.c"));
    EXPECT_EQ(file_text(folder / "New Folder Name/keep.txt"), "kept in a renamed folder");
    EXPECT_FALSE(fs::exists(folder / "Old Folder"));
    EXPECT_EQ(file_text(folder / ".kestrova-trash/Gone Folder/inside.txt"), "folder deleted");
    EXPECT_FALSE(fs::exists(folder / "Gone Folder"));
    EXPECT_TRUE(fs::is_directory(folder / "Made on the Mac"));
    // A new type and creator: the data stays, the Finder info goes into a
    // sidecar.
    EXPECT_EQ(file_text(folder / "plain.dat"), "typed later");
    const std::string typed = file_text(folder / "._plain.dat");
    apple_double typed_ad;
    ASSERT_TRUE(parse_apple_double(reinterpret_cast<const uint8_t *>(typed.data()), typed.size(),
                                   typed.size(), typed_ad));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(typed_ad.info.bytes), 8), "APPLKSTR");
    EXPECT_EQ(typed_ad.resource_length, 0u);
    // Two names swapped: each file under the other's name, nothing beside.
    EXPECT_EQ(file_text(folder / "left"), "was right");
    EXPECT_EQ(file_text(folder / "right"), "was left");
    EXPECT_FALSE(fs::exists(folder / "left (Macintosh)"));
    EXPECT_FALSE(fs::exists(folder / "right (moving)"));
    // Changed on both sides: the host's stays, the Macintosh's beside it.
    EXPECT_EQ(file_text(folder / "both sides.txt"), "host text!");
    EXPECT_EQ(file_text(folder / "both sides.txt (Macintosh)"), "MOUNT TEXT");
    EXPECT_EQ(r.conflicts, 1);
    // A file that came as MacBinary goes back as MacBinary.
    macbinary mb;
    const std::string game = file_text(folder / "game.bin");
    ASSERT_TRUE(parse_macbinary(reinterpret_cast<const uint8_t *>(game.data()), game.size(), mb));
    EXPECT_EQ(game.substr(mb.data_offset, mb.data_length), "DD");
    EXPECT_EQ(game.substr(mb.resource_offset, mb.resource_length), "rr");
    // A new file with a resource fork: the data as the file, the rest in
    // an AppleDouble sidecar.
    EXPECT_EQ(file_text(folder / "Forked"), "fd");
    const std::string sidecar = file_text(folder / "._Forked");
    apple_double ad;
    ASSERT_TRUE(parse_apple_double(reinterpret_cast<const uint8_t *>(sidecar.data()),
                                   sidecar.size(), sidecar.size(), ad));
    EXPECT_EQ(sidecar.substr(ad.resource_offset, ad.resource_length), "fork resource");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ad.info.bytes), 8), "APPLFORK");
    EXPECT_EQ(r.failures, 0) << r.message;
}

// hcopy onto a file's name deletes the file and writes a new one, as many
// Macintosh programs save: the new file is the old one written again, so
// it comes back under the host's name (which the Macintosh's name may not
// spell), and a host file changed meanwhile stays where it is.
TEST_F(SharedFolder, AFileSavedAnewIsTheOldOneWrittenAgain) {
    put_file(folder / "R\u00e9sum\u00e9 \U0001F600.txt", "old resume");
    put_file(folder / "edited both.txt", "mount text");
    put_file(folder / "game.bin", make_macbinary("Game", "APPLGAME", "dd", "rr", 2));
    share();
    put_file(dir / "in/resume", "new resume");
    put_file(dir / "in/both", "mac text");
    put_file(dir / "in/game", "new game data");
    EXPECT_EQ(tool({"hcopy", "-r", (dir / "in/resume").string(), ":R\216sum\216 _.txt"}).status, 0);
    EXPECT_EQ(tool({"hcopy", "-r", (dir / "in/both").string(), ":edited both.txt"}).status, 0);
    EXPECT_EQ(tool({"hcopy", "-r", (dir / "in/game").string(), ":Game"}).status, 0);
    put_file(folder / "edited both.txt", "host text!");

    const shared_sync_report r = sync();
    EXPECT_EQ(file_text(folder / "R\u00e9sum\u00e9 \U0001F600.txt"), "new resume");
    EXPECT_EQ(file_text(folder / ".kestrova-trash/R\u00e9sum\u00e9 \U0001F600.txt"), "old resume");
    EXPECT_FALSE(fs::exists(folder / "R\u00e9sum\u00e9 _.txt"));
    // Changed on both sides: the host's stays, the Macintosh's beside it.
    EXPECT_EQ(file_text(folder / "edited both.txt"), "host text!");
    EXPECT_EQ(file_text(folder / "edited both.txt (Macintosh)"), "mac text");
    EXPECT_FALSE(fs::exists(folder / ".kestrova-trash/edited both.txt"));
    // A file that came as MacBinary goes back as MacBinary, under its name.
    macbinary mb;
    const std::string game = file_text(folder / "game.bin");
    ASSERT_TRUE(parse_macbinary(reinterpret_cast<const uint8_t *>(game.data()), game.size(), mb));
    EXPECT_EQ(game.substr(mb.data_offset, mb.data_length), "new game data");
    EXPECT_FALSE(fs::exists(folder / "Game"));
    EXPECT_EQ(r.conflicts, 1);
    EXPECT_EQ(r.failures, 0) << r.message;
}

// A sidecar whose file is not there is not shared; a file of the
// Macintosh's that comes back under that file's name, renamed or new,
// brings its own sidecar, and the one left alone goes to the trash instead
// of being written over.
TEST_F(SharedFolder, ALoneSidecarIsNotWrittenOver) {
    put_file(folder / "forked", "data");
    put_file(folder / "._forked", make_apple_double("APPLKSTR", "its own fork"));
    put_file(folder / "._renamed", make_apple_double("TEXTLONE", "lone one"));
    put_file(folder / "._fresh", make_apple_double("TEXTLONE", "lone two"));
    share();
    put_file(dir / "in/Fresh.bin", make_macbinary("fresh", "APPLFRSH", "new", "new fork", 2));
    EXPECT_EQ(tool({"hrename", ":forked", ":renamed"}).status, 0);
    EXPECT_EQ(tool({"hcopy", "-m", (dir / "in/Fresh.bin").string(), ":fresh"}).status, 0);

    const shared_sync_report r = sync();
    EXPECT_EQ(file_text(folder / "renamed"), "data");
    EXPECT_NE(file_text(folder / "._renamed").find("its own fork"), std::string::npos);
    EXPECT_NE(file_text(folder / ".kestrova-trash/._renamed").find("lone one"), std::string::npos);
    EXPECT_EQ(file_text(folder / "fresh"), "new");
    EXPECT_NE(file_text(folder / "._fresh").find("new fork"), std::string::npos);
    EXPECT_NE(file_text(folder / ".kestrova-trash/._fresh").find("lone two"), std::string::npos);
    EXPECT_EQ(r.failures, 0) << r.message;
}

// A folder is shared by one Kestrova at a time, as a disk image is written
// by one: another's share is refused until the first lets it go.
TEST_F(SharedFolder, OneKestrovaAtATimeSharesAFolder) {
    put_file(folder / "a.txt", "a");
    share();
    shared_folder other;
    std::string why;
    EXPECT_FALSE(share_folder(folder.string(), other, why));
    EXPECT_EQ(why, "Cannot share " + folder.string() + ": another Kestrova shares it.");
    close_shared_folder(shared);
    EXPECT_TRUE(share_folder(folder.string(), other, why)) << why;
    close_shared_folder(other);
}

// A folder HFS cannot hold is not shared, and the line says which file is
// in the way (a sparse file: no disk space needed).
TEST_F(SharedFolder, AFileTooLargeForHfsIsNamed) {
    put_file(folder / "small.txt", "fits");
    fs::create_directories(folder / "Sub");
    { std::ofstream(folder / "Sub/huge.dat"); }
    fs::resize_file(folder / "Sub/huge.dat", uint64_t(2) << 30);
    std::string why;
    EXPECT_FALSE(share_folder(folder.string(), shared, why));
    EXPECT_EQ(why, "Cannot share " + fs::canonical(folder).string() + ": " +
                       fs::canonical(folder).string() +
                       "/Sub/huge.dat is larger than an HFS disk of 2 GB can take.");
}

TEST_F(SharedFolder, DamagedVolumeLeavesTheFolderAlone) {
    put_file(folder / "precious.txt", "do not touch");
    put_file(folder / "Sub/also.txt", "nor this");
    share();
    EXPECT_EQ(tool({"hdel", ":precious.txt"}).status, 0);
    EXPECT_EQ(tool({"humount"}).status, 0);
    // The catalog's header node, as a write stopped halfway might leave it.
    uint8_t mdb[162];
    ASSERT_EQ(pread(fd, mdb, sizeof mdb, 1024), ssize_t(sizeof mdb));
    const uint64_t block_size = uint64_t(mdb[22]) << 8 | mdb[23];
    const uint64_t catalog = (uint64_t(mdb[28]) << 8 | mdb[29]) * 512 +
                             (uint64_t(mdb[150]) << 8 | mdb[151]) * block_size;
    const std::string junk(512, '\xA5');
    ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), off_t(catalog)), 512);
    const auto before = snapshot(folder);

    shared_sync_report r;
    EXPECT_FALSE(sync_shared_folder(shared, r));
    EXPECT_TRUE(r.volume_kept);
    EXPECT_EQ(snapshot(folder), before);
    const fs::path kept = dir / "Share Me (Macintosh disk).image";
    ASSERT_TRUE(fs::exists(kept)) << r.message;
    EXPECT_EQ(file_text(kept), file_text(image));
    EXPECT_NE(r.message.find(kept.string()), std::string::npos) << r.message;
}

// The line about a volume that does not parse names the disk as the host
// spells the folder, in UTF-8, and gives the reason within the sentence.
TEST_F(SharedFolder, TheLineAboutADamagedVolumeIsInTheHostsLetters) {
    folder = dir / "Caf\u00e9";
    put_file(folder / "a.txt", "a");
    share();
    EXPECT_EQ(tool({"humount"}).status, 0);
    ASSERT_EQ(pwrite(fd, "\0\0", 2, 1024), 2); // no volume's signature
    shared_sync_report r;
    EXPECT_FALSE(sync_shared_folder(shared, r));
    const std::string path = fs::canonical(folder).string();
    EXPECT_EQ(r.message, "The shared disk Caf\u00e9 could not be read back (the disk holds no HFS "
                         "volume): it is kept as " +
                             path + " (Macintosh disk).image, and " + path + " is unchanged.");
}

} // namespace
