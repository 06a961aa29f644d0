// The settings file under the user's configuration folder: one line,
// "scale N". Nothing else about a run is stored.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

} // namespace

int load_window_scale() {
    const std::string folder = settings_folder();
    if (folder.empty()) return 1;
    FILE *f = std::fopen((folder + "/settings").c_str(), "r");
    if (!f) return 1;
    int scale = 1;
    if (std::fscanf(f, "scale %d", &scale) != 1 || scale < 1 || scale > 4) scale = 1;
    std::fclose(f);
    return scale;
}

bool save_window_scale(int scale) {
    const std::string folder = settings_folder();
    if (folder.empty() || scale < 1 || scale > 4) return false;
    // The configuration folder itself may not exist yet either.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    const std::string path = folder + "/settings";
    const std::string temporary = path + ".new";
    FILE *f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    const bool written = std::fprintf(f, "scale %d\n", scale) > 0;
    if (std::fclose(f) != 0 || !written) {
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}
