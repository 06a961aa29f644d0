// Debian's hfsutils, run on volumes the tests made: each command with its
// own arguments (no shell), HOME in the test's folder (the tools keep the
// mounted volume in ~/.hcwd), standard output returned; and what the HFS
// tests around them share: the test's own folder, a host file's bytes, and
// the MacBinary file hcopy -m writes, taken apart.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

struct hfs_tool_result {
    int status = -1;
    std::string out;
};

inline hfs_tool_result run_hfs_tool(const std::filesystem::path &home,
                                    const std::vector<std::string> &args) {
    hfs_tool_result r;
    int out[2];
    if (pipe(out) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1 /* O_WRONLY */, 0);
    std::vector<std::string> env{"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    std::vector<char *> argv, envp;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return r;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        r.out.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A fresh folder for the running test, named after it so that tests run in
// parallel (and a KEEP-ed one looked at afterwards) do not meet.
inline std::filesystem::path fresh_test_folder(const std::string &prefix, const char *test_name) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      (prefix + "-" + std::to_string(getpid()) + "-" + test_name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string file_text(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream all;
    all << f.rdbuf();
    return all.str();
}

// The MacBinary header hcopy -m writes: name, type, creator, fork lengths.
struct macbinary_view {
    std::string name, type, creator, data, rsrc;
};

inline macbinary_view parse_macbinary(const std::string &m) {
    macbinary_view v;
    if (m.size() < 128) return v;
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(m[at])) << 24 | uint32_t(uint8_t(m[at + 1])) << 16 |
               uint32_t(uint8_t(m[at + 2])) << 8 | uint8_t(m[at + 3]);
    };
    v.name = m.substr(2, uint8_t(m[1]));
    v.type = m.substr(65, 4);
    v.creator = m.substr(69, 4);
    const uint32_t dl = be32(83), rl = be32(87);
    v.data = m.substr(128, dl);
    v.rsrc = m.substr(128 + (dl + 127) / 128 * 128, rl);
    return v;
}
