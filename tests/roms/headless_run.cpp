// Spawning the emulator for the ROM program tests. The emulator makes its own
// folder the working directory, so every path handed to it is absolute.
#include "memory/mac_screen.h"
#include "headless_run.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t screen_bytes = MAC_SCREEN_BYTES;
constexpr size_t error_limit = 64 * 1024;

// At most limit bytes are returned. A file that is missing or cannot be opened gives an empty
// string, because the failed read leaves gcount at 0.
std::string read_start(const std::string &path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string s(limit, '\0');
    in.read(s.data(), std::streamsize(limit));
    s.resize(size_t(in.gcount()));
    return s;
}

// The pixels of a binary PBM of the Macintosh screen, or nothing.
std::vector<uint8_t> read_pbm(const std::string &path) {
    // Reading 64 bytes past the pixels leaves room for the 11-byte header and still lets a file
    // that is too long show up in the size check below.
    const std::string data = read_start(path, screen_bytes + 64);
    const std::string header = "P4\n512 342\n";
    if (data.compare(0, header.size(), header) != 0 || data.size() != header.size() + screen_bytes)
        return {};
    return std::vector<uint8_t>(data.begin() + long(header.size()), data.end());
}

// Runs in the forked child and never returns, so the environment and descriptors it changes are
// the child's own and the test process keeps its settings.
[[noreturn]] void exec_emulator(const std::string &rom, const std::string &dir,
                                const headless_options &options) {
    setenv("KESTROVA_HEADLESS", "1", 1);
    setenv("KESTROVA_SCREEN_DUMP", (dir + "/screen.pbm").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1); // never the user's own files
    if (options.sound_dump) setenv("KESTROVA_SOUND_DUMP", (dir + "/sound.wav").c_str(), 1);
    for (const auto &[name, value] : options.env)
        setenv(name.c_str(), value.c_str(), 1);
    // Standard error goes to the file whose size the parent polls while it waits; standard output
    // is discarded.
    const int err = open((dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_WRONLY);
    if (err >= 0) dup2(err, 2);
    if (null >= 0) dup2(null, 1);
    const std::string pram = options.pram.empty() ? dir + "/PRAM" : options.pram;
    // argv only borrows its pointers, so pram, rom and options.args have to stay alive until
    // execv.
    std::vector<const char *> argv = {"kestrova", "-p", pram.c_str()};
    if (!options.no_rom_option) argv.insert(argv.end(), {"-r", rom.c_str()});
    for (const std::string &a : options.args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(KESTROVA_BINARY, const_cast<char *const *>(argv.data()));
    // Reached only when execv fails. _exit skips the exit handlers and the buffered output copied
    // from the test process; the parent sees exit status 127.
    _exit(127);
}

} // namespace

std::string rom_image_path(const std::string &name) {
    return std::string(KESTROVA_ROM_OUTPUT_DIR) + "/" + name + ".rom";
}

headless_result run_headless_rom(const std::string &rom, int timeout_seconds,
                                 const headless_options &options) {
    headless_result r;
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-rom-XXXXXX";
    const char *made = mkdtemp(pattern.data());
    if (!made) return r;
    const std::string dir = made;

    const pid_t pid = fork();
    if (pid == 0) exec_emulator(rom, dir, options);
    if (pid < 0) return r;

    // A program the CPU cannot run usually ends in a loop of illegal
    // instructions that fills standard error; that run is over too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    const std::string errors_path = dir + "/stderr.txt";
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        // The child may not have created the file yet. The error code keeps file_size from
        // throwing, and its result counts only when no error was set.
        std::error_code missing;
        const uintmax_t written = std::filesystem::file_size(errors_path, missing);
        const bool flooding = !missing && written > error_limit;
        if (flooding || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waits for the killed child, so that it leaves no zombie and writes no more to the
            // files read below.
            waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!r.timed_out && WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    r.errors = read_start(dir + "/stderr.txt", error_limit);
    // The dumps have to be read before remove_all deletes the folder.
    r.screen = read_pbm(dir + "/screen.pbm");
    if (options.sound_dump) r.sound = read_start(dir + "/sound.wav", 64 << 20);
    std::filesystem::remove_all(dir);
    return r;
}

// Bytes 12 34 56 78 (hex) give 0x12345678; a screen of fewer than four bytes gives 0.
uint32_t screen_be32(const headless_result &r) {
    if (r.screen.size() < 4) return 0;
    return uint32_t(r.screen[0]) << 24 | uint32_t(r.screen[1]) << 16 | uint32_t(r.screen[2]) << 8 |
           r.screen[3];
}
