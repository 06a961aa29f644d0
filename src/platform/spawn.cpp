/*
 * Builds a null-terminated array of pointers borrowed from argv's strings, then starts the child
 * without waiting for it to end.
 */
#include <spawn.h>

#include "platform/platform.h"

extern char **environ;

int launch_program(const std::vector<std::string> &argv) {
    if (argv.empty()) return -1;
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return int(pid);
}
