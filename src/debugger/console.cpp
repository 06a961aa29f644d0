// The debug console: when Kestrova starts from the desktop it has no
// terminal, so it opens a terminal window of its own ("Kestrova Debug")
// running our relay program, and joins standard input and output to it
// through two named pipes. The pipes live in a folder of their own (mode
// 0700) under the user's runtime folder, are made with mode 0600, and are
// removed as soon as both sides hold them open, so nothing is left behind on
// any path. The terminal and the relay are started with an argument vector,
// never through a shell.
//
// The handshake: Kestrova opens the input pipe for reading first; the relay
// opens the output pipe for reading, then the input pipe for writing, and
// writes the connection id and a newline; then Kestrova opens the output
// pipe for writing, which succeeds at once because the relay holds its read
// end.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "debugger/debugger.h"
#include "platform/platform.h"

namespace {

constexpr int64_t ready_timeout = 5000000; // microseconds
constexpr const char *relay_name = "kestrova-debug-relay";

// XDG_RUNTIME_DIR when it is a folder only we may enter, else the temporary
// folder; the pipes get a private folder inside it either way.
std::string runtime_base() {
    const char *x = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (x && x[0] == '/' && stat(x, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & 077) == 0)
        return x;
    const char *t = std::getenv("TMPDIR");
    if (t && t[0] == '/') return t;
    return "/tmp";
}

// Beside the program in the build tree, in lib/kestrova when installed.
std::string relay_path() {
    const std::string folder = executable_folder();
    const std::string beside = folder + "/" + relay_name;
    const std::string installed = folder + "/../lib/kestrova/" + relay_name;
    if (access(beside.c_str(), X_OK) != 0 && access(installed.c_str(), X_OK) == 0) return installed;
    return beside;
}

std::string terminal_program() {
    const char *t = std::getenv("KESTROVA_TERMINAL");
    return t && *t ? t : "x-terminal-emulator";
}

struct connection {
    std::string folder, in_path, out_path, id;
    int in_fd = -1, out_fd = -1;

    void remove_names() {
        if (!in_path.empty()) unlink(in_path.c_str());
        if (!out_path.empty()) unlink(out_path.c_str());
        if (!folder.empty()) rmdir(folder.c_str());
    }
    bool fail() {
        if (in_fd >= 0) close(in_fd);
        if (out_fd >= 0) close(out_fd);
        remove_names();
        return false;
    }
};

bool make_pipes(connection &c) {
    std::string pattern = runtime_base() + "/kestrova-debug-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    c.folder = pattern;
    c.id = std::to_string(system_time());
    c.in_path = c.folder + "/debug_in_" + c.id;
    c.out_path = c.folder + "/debug_out_" + c.id;
    if (mkfifo(c.in_path.c_str(), 0600) != 0 || mkfifo(c.out_path.c_str(), 0600) != 0) return false;
    c.in_fd = open(c.in_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return c.in_fd >= 0;
}

// Reads the relay's id line from the input pipe before the deadline.
bool wait_for_relay(connection &c, int64_t deadline) {
    const std::string expected = c.id + "\n";
    std::string got;
    while (got.size() < expected.size()) {
        const int64_t left = deadline - system_time();
        if (left <= 0) return false;
        pollfd p{c.in_fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left / 1000) + 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) continue; // the loop's deadline decides
        char ch;
        const ssize_t n = read(c.in_fd, &ch, 1);
        if (n == 1) {
            got += ch;
            if (expected.compare(0, got.size(), got) != 0) return false;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false; // the writer went away without the whole id
        }
    }
    return true;
}

// The relay holds the output pipe's read end by now; a short grace for a
// relay that is slow between its two opens.
bool open_output(connection &c, int64_t deadline) {
    for (;;) {
        c.out_fd = open(c.out_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (c.out_fd >= 0) return true;
        if (errno != ENXIO || system_time() > deadline) return false;
        snooze(10000);
    }
}

bool make_blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Standard error is not redirected: on a desktop it ends in the session's
// log, where the reason is found.
const char *failure = "";

bool give_up(connection &c, const char *why) {
    failure = why;
    std::fprintf(stderr, "Cannot open the debug console: %s.\n", why);
    return c.fail();
}

} // namespace

const char *debug_console_failure() {
    return failure;
}

bool open_debug_console(const char *title) {
    connection c;
    if (!make_pipes(c)) return give_up(c, "cannot make its pipes");
    const int64_t deadline = system_time() + ready_timeout;
    const std::vector<std::string> argv = {terminal_program(), "-T",      title,      "-e",
                                           relay_path(),       c.in_path, c.out_path, c.id};
    if (launch_program(argv) < 0) return give_up(c, "cannot start the terminal program");
    if (!wait_for_relay(c, deadline) || !open_output(c, deadline))
        return give_up(c, "its window did not answer within 5 seconds");
    if (!make_blocking(c.in_fd) || !make_blocking(c.out_fd)) return give_up(c, "pipe error");
    c.remove_names();

    std::fflush(stdout);
    debug_flush();
    if (dup2(c.in_fd, STDIN_FILENO) < 0 || dup2(c.out_fd, STDOUT_FILENO) < 0)
        return give_up(c, "pipe error");
    close(c.in_fd);
    close(c.out_fd);
    std::clearerr(stdin);
    // Each finished line, and the prompt after its flush, reaches the window
    // at once.
    debug_output_by_line();
    // A closed console window must not kill the emulator before it has
    // saved parameter RAM: writes then fail, reads meet the end of input.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}
