// The window kit's pure parts: the cursor record's pixels, the host key
// codes of SDL's keys, where the view goes, and the settings file.
#include <gtest/gtest.h>

#include <SDL_keyboard.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "platform/host_window.h"
#include "platform/platform.h"

namespace {

TEST(HostCursor, MacintoshImageAndMaskRulesBecomeColourCursorPixels) {
    // One pixel of each kind in row 3: (image, mask) = (1,1), (1,0), (0,1), (0,0).
    uint8_t record[cursor_record_size] = {16, 1, 0, 0};
    uint8_t *image = record + 4, *mask = record + 36;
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
    cursor_pixels(record, argb);
    EXPECT_EQ(argb[3 * 16 + 15], 0xFF000000u);
    int opaque = 0;
    for (uint32_t p : argb)
        opaque += p != 0;
    EXPECT_EQ(opaque, 4);
}

// The keyboard map of the Macintosh services (host code to ADB key code).
constexpr uint8_t key_map[128] = {
    0xFF, 0x35, 0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B,
    0x71, 0x0A, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19, 0x1D, 0x1B, 0x18, 0x33, 0x72,
    0x73, 0x74, 0x47, 0x4B, 0x43, 0x4E, 0x30, 0x0C, 0x0D, 0x0E, 0x0F, 0x11, 0x10, 0x20, 0x22, 0x1F,
    0x23, 0x21, 0x1E, 0x2A, 0x75, 0x77, 0x79, 0x59, 0x5B, 0x5C, 0x45, 0x39, 0x00, 0x01, 0x02, 0x03,
    0x05, 0x04, 0x26, 0x28, 0x25, 0x29, 0x27, 0x24, 0x56, 0x57, 0x58, 0x38, 0x06, 0x07, 0x08, 0x09,
    0x0B, 0x2D, 0x2E, 0x2B, 0x2F, 0x2C, 0x38, 0x3E, 0x53, 0x54, 0x55, 0x4C, 0x36, 0x37, 0x31, 0x37,
    0x36, 0x3B, 0x3D, 0x3C, 0x52, 0x41, 0x3A, 0x3A, 0x32, 0x32, 0x51, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF,
};

TEST(HostKeys, EachKeyReachesTheMacintoshKeyOfTheSameMeaning) {
    // SDL key and the Macintosh (ADB) key of the same name.
    const struct {
        SDL_Scancode key;
        uint8_t adb;
    } keys[] = {
        {SDL_SCANCODE_A, 0x00},           {SDL_SCANCODE_S, 0x01},
        {SDL_SCANCODE_D, 0x02},           {SDL_SCANCODE_F, 0x03},
        {SDL_SCANCODE_H, 0x04},           {SDL_SCANCODE_G, 0x05},
        {SDL_SCANCODE_Z, 0x06},           {SDL_SCANCODE_X, 0x07},
        {SDL_SCANCODE_C, 0x08},           {SDL_SCANCODE_V, 0x09},
        {SDL_SCANCODE_B, 0x0B},           {SDL_SCANCODE_Q, 0x0C},
        {SDL_SCANCODE_W, 0x0D},           {SDL_SCANCODE_E, 0x0E},
        {SDL_SCANCODE_R, 0x0F},           {SDL_SCANCODE_Y, 0x10},
        {SDL_SCANCODE_T, 0x11},           {SDL_SCANCODE_1, 0x12},
        {SDL_SCANCODE_2, 0x13},           {SDL_SCANCODE_3, 0x14},
        {SDL_SCANCODE_4, 0x15},           {SDL_SCANCODE_6, 0x16},
        {SDL_SCANCODE_5, 0x17},           {SDL_SCANCODE_EQUALS, 0x18},
        {SDL_SCANCODE_9, 0x19},           {SDL_SCANCODE_7, 0x1A},
        {SDL_SCANCODE_MINUS, 0x1B},       {SDL_SCANCODE_8, 0x1C},
        {SDL_SCANCODE_0, 0x1D},           {SDL_SCANCODE_RIGHTBRACKET, 0x1E},
        {SDL_SCANCODE_O, 0x1F},           {SDL_SCANCODE_U, 0x20},
        {SDL_SCANCODE_LEFTBRACKET, 0x21}, {SDL_SCANCODE_I, 0x22},
        {SDL_SCANCODE_P, 0x23},           {SDL_SCANCODE_RETURN, 0x24},
        {SDL_SCANCODE_L, 0x25},           {SDL_SCANCODE_J, 0x26},
        {SDL_SCANCODE_APOSTROPHE, 0x27},  {SDL_SCANCODE_K, 0x28},
        {SDL_SCANCODE_SEMICOLON, 0x29},   {SDL_SCANCODE_BACKSLASH, 0x2A},
        {SDL_SCANCODE_COMMA, 0x2B},       {SDL_SCANCODE_SLASH, 0x2C},
        {SDL_SCANCODE_N, 0x2D},           {SDL_SCANCODE_M, 0x2E},
        {SDL_SCANCODE_PERIOD, 0x2F},      {SDL_SCANCODE_TAB, 0x30},
        {SDL_SCANCODE_SPACE, 0x31},       {SDL_SCANCODE_BACKSPACE, 0x33},
        {SDL_SCANCODE_ESCAPE, 0x35},      {SDL_SCANCODE_LCTRL, 0x36},
        {SDL_SCANCODE_LALT, 0x37},        {SDL_SCANCODE_LSHIFT, 0x38},
        {SDL_SCANCODE_CAPSLOCK, 0x39},    {SDL_SCANCODE_LGUI, 0x3A},
        {SDL_SCANCODE_LEFT, 0x3B},        {SDL_SCANCODE_RIGHT, 0x3C},
        {SDL_SCANCODE_DOWN, 0x3D},        {SDL_SCANCODE_UP, 0x3E},
        {SDL_SCANCODE_KP_PERIOD, 0x41},   {SDL_SCANCODE_KP_MULTIPLY, 0x43},
        {SDL_SCANCODE_KP_PLUS, 0x45},     {SDL_SCANCODE_NUMLOCKCLEAR, 0x47},
        {SDL_SCANCODE_KP_DIVIDE, 0x4B},   {SDL_SCANCODE_KP_ENTER, 0x4C},
        {SDL_SCANCODE_KP_MINUS, 0x4E},    {SDL_SCANCODE_KP_EQUALS, 0x51},
        {SDL_SCANCODE_KP_0, 0x52},        {SDL_SCANCODE_KP_1, 0x53},
        {SDL_SCANCODE_KP_5, 0x57},        {SDL_SCANCODE_KP_9, 0x5C},
        {SDL_SCANCODE_F5, 0x60},          {SDL_SCANCODE_F1, 0x7A},
        {SDL_SCANCODE_F2, 0x78},          {SDL_SCANCODE_F12, 0x6F},
        {SDL_SCANCODE_INSERT, 0x72},      {SDL_SCANCODE_HOME, 0x73},
        {SDL_SCANCODE_PAGEUP, 0x74},      {SDL_SCANCODE_DELETE, 0x75},
        {SDL_SCANCODE_END, 0x77},         {SDL_SCANCODE_PAGEDOWN, 0x79},
        {SDL_SCANCODE_RSHIFT, 0x38},      {SDL_SCANCODE_RCTRL, 0x36},
        {SDL_SCANCODE_RALT, 0x37},        {SDL_SCANCODE_RGUI, 0x3A},
        {SDL_SCANCODE_GRAVE, 0x0A},       {SDL_SCANCODE_NONUSBACKSLASH, 0x32},
        {SDL_SCANCODE_POWER, 0x7F},
    };
    std::set<int> codes;
    for (const auto &k : keys) {
        const int host = host_key_code(k.key);
        ASSERT_GE(host, 0) << SDL_GetScancodeName(k.key);
        ASSERT_LT(host, 128);
        EXPECT_EQ(key_map[host], k.adb) << SDL_GetScancodeName(k.key);
        EXPECT_TRUE(codes.insert(host).second)
            << SDL_GetScancodeName(k.key) << " shares its code: left and right keys stay apart";
    }
    EXPECT_EQ(host_key_code(SDL_SCANCODE_VOLUMEUP), -1);
    EXPECT_EQ(host_key_code(SDL_SCANCODE_UNKNOWN), -1);
}

TEST(HostWindowLayout, TheViewSitsBelowTheMenuOrCentredAtAWholeScaleInFullScreen) {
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

TEST(Settings, TheScaleIsKeptUnderTheXdgConfigFolder) {
    namespace fs = std::filesystem;
    const fs::path home =
        fs::temp_directory_path() / ("kestrova-settings-" + std::to_string(getpid()));
    fs::remove_all(home);
    const char *old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

    EXPECT_EQ(load_window_scale(), 1) << "no file yet";
    EXPECT_TRUE(save_window_scale(3));
    EXPECT_EQ(load_window_scale(), 3);
    std::ifstream f(home / "config" / "kestrova" / "settings");
    std::string line;
    std::getline(f, line);
    EXPECT_EQ(line, "scale 3");
    EXPECT_FALSE(save_window_scale(5));
    for (const char *bad : {"scale 9\n", "scale x\n", "", "zoom 2\n"}) {
        std::ofstream(home / "config" / "kestrova" / "settings") << bad;
        EXPECT_EQ(load_window_scale(), 1) << bad;
    }
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(home);
}

} // namespace
