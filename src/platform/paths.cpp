// Where the program is, and where its default files are.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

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

std::string choose_defaults_folder(const std::string &program_folder, bool program_folder_writable,
                                   const char *xdg_data_home, const char *home) {
    // An empty folder is passed on as it is, so defaults_folder creates nothing for it.
    if (program_folder_writable || program_folder.empty()) return program_folder;
    // The XDG rules: a relative value is to be ignored.
    if (xdg_data_home && xdg_data_home[0] == '/') return std::string(xdg_data_home) + "/kestrova";
    if (home && home[0] == '/') return std::string(home) + "/.local/share/kestrova";
    return program_folder;
}

std::string defaults_folder(const std::string &program_folder) {
    const bool writable = !program_folder.empty() && access(program_folder.c_str(), W_OK) == 0;
    const std::string folder = choose_defaults_folder(
        program_folder, writable, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    // Only a folder other than the program's is created. One that already exists is no error; a
    // failure falls back to the program's folder, even though it is not writable.
    if (folder != program_folder) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return program_folder;
    }
    return folder;
}
