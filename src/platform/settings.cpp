// The settings file under the user's configuration folder: a "scale N" line
// and, unless the emulator runs all out, a "speed N" line; "sound off" when
// the sound is off, "volume N" when the host's volume is not 100 %,
// "shared PATH" once a folder has been shared, and a "recent PATH" line for
// each disk image inserted last. Nothing else about a run is stored. Each
// value is read on its own, so a file that lacks one (an older file has only
// the scale) still gives the other.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string settings_folder() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules: a relative value is to be ignored.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/kestrova";
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/kestrova";
    return "";
}

struct settings {
    int scale = 1;
    int speed = 0; // 0: all out
    bool sound = true;
    int volume = 100;   // per cent
    std::string shared; // the folder last shared, or ""
    std::vector<std::string> recent;
};

bool valid_speed(int s) {
    return s == 0 || s == 1 || s == 2 || s == 4 || s == 8;
}

settings read_settings() {
    settings s;
    const std::string folder = settings_folder();
    if (folder.empty()) return s;
    FILE *f = std::fopen((folder + "/settings").c_str(), "r");
    if (!f) return s;
    char line[4200];
    while (std::fgets(line, sizeof line, f)) {
        int value;
        if (std::strncmp(line, "shared ", 7) == 0) {
            s.shared = line + 7;
            if (!s.shared.empty() && s.shared.back() == '\n') s.shared.pop_back();
            continue;
        }
        if (std::strncmp(line, "recent ", 7) == 0) {
            std::string path = line + 7;
            if (!path.empty() && path.back() == '\n') path.pop_back();
            if (!path.empty() && s.recent.size() < recent_disk_images_kept)
                s.recent.push_back(path);
            continue;
        }
        if (std::sscanf(line, "scale %d", &value) == 1 && value >= 1 && value <= 4)
            s.scale = value;
        else if (std::sscanf(line, "speed %d", &value) == 1 && valid_speed(value))
            s.speed = value;
        else if (std::string(line) == "sound off\n")
            s.sound = false;
        else if (std::sscanf(line, "volume %d", &value) == 1 && value >= 0 && value <= 100)
            s.volume = value;
    }
    std::fclose(f);
    return s;
}

// Written beside the old file and renamed over it: never half a file.
bool write_settings(const settings &s) {
    const std::string folder = settings_folder();
    if (folder.empty()) return false;
    // The configuration folder itself may not exist yet either.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    const std::string path = folder + "/settings";
    const std::string temporary = path + ".new";
    FILE *f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    // The defaults (all out, sound on at 100 %) need no line.
    bool written = std::fprintf(f, "scale %d\n", s.scale) > 0;
    if (s.speed) written = written && std::fprintf(f, "speed %d\n", s.speed) > 0;
    if (!s.sound) written = written && std::fputs("sound off\n", f) >= 0;
    if (s.volume != 100) written = written && std::fprintf(f, "volume %d\n", s.volume) > 0;
    if (!s.shared.empty())
        written = written && std::fprintf(f, "shared %s\n", s.shared.c_str()) > 0;
    for (const std::string &path : s.recent)
        written = written && std::fprintf(f, "recent %s\n", path.c_str()) > 0;
    if (std::fclose(f) != 0 || !written) {
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int load_window_scale() {
    return read_settings().scale;
}

bool save_window_scale(int scale) {
    if (scale < 1 || scale > 4) return false;
    settings s = read_settings();
    s.scale = scale;
    return write_settings(s);
}

int load_speed_setting() {
    return read_settings().speed;
}

bool save_speed_setting(int multiple) {
    if (!valid_speed(multiple)) return false;
    settings s = read_settings();
    s.speed = multiple;
    return write_settings(s);
}

bool load_sound_setting() {
    return read_settings().sound;
}

bool save_sound_setting(bool on) {
    settings s = read_settings();
    s.sound = on;
    return write_settings(s);
}

int load_volume_setting() {
    return read_settings().volume;
}

bool save_volume_setting(int percent) {
    if (percent < 0 || percent > 100) return false;
    settings s = read_settings();
    s.volume = percent;
    return write_settings(s);
}

std::string load_shared_folder_setting() {
    return read_settings().shared;
}

bool save_shared_folder_setting(const std::string &folder) {
    // One line per setting: a name that would break the line is not kept.
    if (folder.find('\n') != std::string::npos || folder.size() > 4096) return false;
    settings s = read_settings();
    s.shared = folder;
    return write_settings(s);
}

std::vector<std::string> load_recent_disk_images() {
    return read_settings().recent;
}

bool save_recent_disk_images(const std::vector<std::string> &paths) {
    settings s = read_settings();
    s.recent.clear();
    for (const std::string &path : paths)
        if (!path.empty() && path.find('\n') == std::string::npos &&
            s.recent.size() < recent_disk_images_kept)
            s.recent.push_back(path);
    return write_settings(s);
}
