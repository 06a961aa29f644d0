// Where the program is, and where the user's files are.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"

std::string executable_folder() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    // /usr/bin/app gives /usr/bin. For /app the slash is at 0 and is kept, since an empty result
    // would mean that the folder is unknown.
    return slash == std::string::npos ? std::string{} : exe.substr(0, slash == 0 ? 1 : slash);
}

std::string data_folder_path(const char *xdg_data_home, const char *home) {
    // The XDG rules: a relative value is to be ignored.
    if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/kestrova";
    if (home && home[0] == '/') return std::string(home) + "/.local/share/kestrova";
    return {};
}

std::string user_data_folder() {
    const char *home = std::getenv("HOME");
    std::string from_passwd;
    if (!home || home[0] != '/') {
        // A start without HOME (a service, env -i) still has an account.
        if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) from_passwd = pw->pw_dir;
        home = from_passwd.c_str();
    }
    const std::string folder = data_folder_path(std::getenv("XDG_DATA_HOME"), home);
    if (folder.empty()) {
        errno = ENOENT;
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        errno = error ? error.value() : ENOTDIR;
        return {};
    }
    return folder;
}
