// The window kit's pure parts: the cursor record's pixels, where the view
// goes, and the settings file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "platform/host_window.h"
#include "platform/platform.h"

namespace {

// The record is read as four leading bytes, then 32 bytes of image from offset 4 and 32 of mask
// from offset 36, two bytes to a row. The initializer zeroes the rest, so every pixel not set
// below must come out transparent.
TEST(HostCursor, MacintoshImageAndMaskRulesBecomeColourCursorPixels) {
    // One pixel of each kind in row 3: (image, mask) = (1,1), (1,0), (0,1), (0,0).
    uint8_t record[cursor_record_size] = {16, 1, 0, 0};
    uint8_t *image = record + 4, *mask = record + 36;
    // Row 3 starts at byte 6, and the top bit is the leftmost pixel.
    image[6] = 0b1100'0000;
    mask[6] = 0b1010'0000;
    uint32_t argb[256];
    cursor_pixels(record, argb);
    EXPECT_EQ(argb[3 * 16 + 0], 0xFF000000u) << "image and mask: black";
    EXPECT_EQ(argb[3 * 16 + 1], 0xFF000000u) << "image without mask: black (no inversion)";
    EXPECT_EQ(argb[3 * 16 + 2], 0xFFFFFFFFu) << "mask alone: white";
    EXPECT_EQ(argb[3 * 16 + 3], 0x00000000u) << "neither: transparent";
    // The second byte of a row is its right half.
    image[7] = 0x01;
    // Bit 0 of byte 7 is column 15. Its mask bit stays clear, so this is image without mask again,
    // now in the right half.
    cursor_pixels(record, argb);
    EXPECT_EQ(argb[3 * 16 + 15], 0xFF000000u);
    int opaque = 0;
    // Counted over all 256 pixels, so a stray one in another row fails too: three from the left
    // half and column 15 make four.
    for (uint32_t p : argb)
        opaque += p != 0;
    EXPECT_EQ(opaque, 4);
}

TEST(HostWindowLayout, TheViewSitsBelowTheMenuOrCentredAtAWholeScaleInFullScreen) {
    // In full screen the result doesn't follow the scale passed in. For 1920x1080, 1061 lines
    // remain below the 19 of the menu: 342 fits three times, as does 512 across, giving 1536x1026.
    // The margins are halved and rounded down: 384 / 2 = 192 and 35 / 2 = 17.
    const struct {
        int window_w, window_h, scale;
        bool full;
        view_rect want;
    } cases[] = {
        {512, 361, 1, false, {0, 19, 512, 342}},
        {1536, 1045, 3, false, {0, 19, 1536, 1026}},
        {1920, 1080, 1, true, {192, 19 + 17, 1536, 1026}},
        {1280, 800, 4, true, {128, 19 + 48, 1024, 684}},
        {400, 300, 2, true, {0, 19, 512, 342}}, // too small a screen: 1x from the top left
    };
    for (const auto &c : cases) {
        const view_rect v = layout_view(c.window_w, c.window_h, 19, 512, 342, c.scale, c.full);
        EXPECT_EQ(v.x, c.want.x) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(v.y, c.want.y) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(v.width, c.want.width) << c.window_w << "x" << c.window_h;
        EXPECT_EQ(v.height, c.want.height) << c.window_w << "x" << c.window_h;
    }
}

TEST(HostAlert, AnotherThreadWaitsForTheAlertUntilTheWindowLetsGo) {
    struct quiet_window : host_window {
        void message_received(uint32_t) override {}
    } window;
    // Written by the asking thread while this one reads it, hence atomic.
    std::atomic<bool> returned{false};
    std::thread asking([&] {
        window.alert("The disk was ejected.");
        returned = true;
    });
    // Time for the thread to reach the alert. If it starts late, the flag is still false, so the
    // delay can't cause a false failure.
    usleep(200 * 1000);
    // Not an ASSERT: returning here would destroy a thread not yet joined, which ends the process.
    EXPECT_FALSE(returned) << "the asking thread went on before the alert was dismissed";
    // Must come before the join, which would otherwise wait for a thread still held in the alert.
    window.release_alerts(); // as at quit
    asking.join();
    EXPECT_TRUE(returned);
    // The release lasts: this call is on the test's own thread, which would hang if it waited.
    window.alert("After the release nobody waits.");
}

TEST(Settings, TheScaleIsKeptUnderTheXdgConfigFolder) {
    namespace fs = std::filesystem;
    // The process ID keeps test runs going on at the same time out of each other's folder.
    const fs::path home =
        fs::temp_directory_path() / ("kestrova-settings-" + std::to_string(getpid()));
    fs::remove_all(home);
    const char *old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards the pointer only
    // tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    EXPECT_EQ(load_window_scale(), 1) << "no file yet";
    // Nothing has created the folders yet, so saving has to make them.
    EXPECT_TRUE(save_window_scale(3));
    EXPECT_EQ(load_window_scale(), 3);
    std::ifstream f(home / "config" / "kestrova" / "settings");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "scale 3");
    EXPECT_FALSE(save_window_scale(5));
    for (const char *bad : {"scale 9\n", "scale x\n", "", "zoom 2\n"}) {
        // The temporary stream truncates the file and closes it at the end of the statement, so
        // the load below sees just this text.
        std::ofstream(home / "config" / "kestrova" / "settings") << bad;
        EXPECT_EQ(load_window_scale(), 1) << bad;
    }
    // The speed beside the scale: saving one keeps the other.
    EXPECT_EQ(load_speed_setting(), 0) << "all out by default";
    EXPECT_TRUE(save_window_scale(2));
    EXPECT_TRUE(save_speed_setting(4));
    EXPECT_EQ(load_window_scale(), 2);
    EXPECT_EQ(load_speed_setting(), 4);
    EXPECT_TRUE(save_window_scale(3));
    EXPECT_EQ(load_speed_setting(), 4);
    EXPECT_FALSE(save_speed_setting(3));
    EXPECT_TRUE(save_speed_setting(0));
    EXPECT_EQ(load_speed_setting(), 0);
    EXPECT_EQ(load_window_scale(), 3);
    for (const char *bad : {"scale 2\nspeed 3\n", "scale 2\nspeed fast\n", "speed -1\n"}) {
        std::ofstream(home / "config" / "kestrova" / "settings") << bad;
        // A bad speed falls back to 0 even when a valid scale stands beside it.
        EXPECT_EQ(load_speed_setting(), 0) << bad;
    }
    // The sound and the host's volume: lines only where they are not the
    // defaults (on, 100 %), and the others kept.
    std::ofstream(home / "config" / "kestrova" / "settings") << "scale 2\nspeed 4\n";
    EXPECT_TRUE(load_sound_setting()) << "on by default";
    EXPECT_EQ(load_volume_setting(), 100);
    EXPECT_TRUE(save_sound_setting(false));
    EXPECT_TRUE(save_volume_setting(50));
    EXPECT_FALSE(save_volume_setting(101));
    std::ifstream written(home / "config" / "kestrova" / "settings");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}),
              "scale 2\nspeed 4\nsound off\nvolume 50\n");
    EXPECT_FALSE(load_sound_setting());
    EXPECT_EQ(load_volume_setting(), 50);
    EXPECT_TRUE(save_sound_setting(true));
    EXPECT_TRUE(load_sound_setting());
    EXPECT_EQ(load_volume_setting(), 50);
    EXPECT_EQ(load_speed_setting(), 4);
    for (const char *bad : {"volume 200\n", "volume -5\n", "volume loud\n"}) {
        std::ofstream(home / "config" / "kestrova" / "settings") << bad;
        EXPECT_EQ(load_volume_setting(), 100) << bad;
    }
    // The folder shared last, with its spaces, beside the others.
    EXPECT_EQ(load_shared_folder_setting(), "") << "none shared yet";
    EXPECT_TRUE(save_speed_setting(2));
    const std::string shared = (home / "Mac Files").string();
    EXPECT_TRUE(save_shared_folder_setting(shared));
    EXPECT_TRUE(save_window_scale(4));
    EXPECT_EQ(load_shared_folder_setting(), shared);
    EXPECT_EQ(load_speed_setting(), 2);
    // The file holds one setting to a line, so a path with a line break is refused and the folder
    // saved before stays.
    EXPECT_FALSE(save_shared_folder_setting("two\nlines"));
    EXPECT_EQ(load_shared_folder_setting(), shared);
    // The recent disk images: kept in order beside the rest, eight at most,
    // paths with blanks as they are, one with a line break never.
    std::ofstream(home / "config" / "kestrova" / "settings") << "scale 2\nspeed 4\n";
    EXPECT_TRUE(load_recent_disk_images().empty());
    std::vector<std::string> paths = {"/a b/Disk 1.image", "bad\npath", "/c.dsk"};
    for (int i = 0; i < 8; i++)
        paths.push_back("/more/" + std::to_string(i) + ".img");
    // The bad path is dropped before the limit applies: 11 paths less one leave 10, and the first
    // eight end at /more/5.img. Cutting to eight first would end the list at /more/4.img.
    EXPECT_TRUE(save_recent_disk_images(paths));
    const std::vector<std::string> want = {"/a b/Disk 1.image", "/c.dsk",      "/more/0.img",
                                           "/more/1.img",       "/more/2.img", "/more/3.img",
                                           "/more/4.img",       "/more/5.img"};
    EXPECT_EQ(load_recent_disk_images(), want);
    EXPECT_EQ(load_window_scale(), 2);
    EXPECT_EQ(load_speed_setting(), 4);
    EXPECT_TRUE(save_window_scale(1));
    EXPECT_EQ(load_recent_disk_images(), want) << "saving the scale keeps the list";
    // A variable that was set but empty is put back as empty, not removed.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(home);
}

} // namespace
