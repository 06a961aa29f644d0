// kestrova-debug-relay: runs inside the debug console's terminal window and
// joins the terminal to Kestrova's standard input and output through the two
// named pipes Kestrova made.
//
//   kestrova-debug-relay INPUT_PIPE OUTPUT_PIPE ID
//
// Lines typed in the terminal go to INPUT_PIPE; what Kestrova writes to
// OUTPUT_PIPE is shown. The relay first opens OUTPUT_PIPE for reading, then
// INPUT_PIPE for writing, and writes ID and a newline on it: that tells
// Kestrova the console is ready. It ends when Kestrova has closed its side.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies what is there from one descriptor to another; false at its end.
bool pass_on(int from, int to) {
    char buffer[4096];
    ssize_t n;
    do
        n = read(from, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    write_all(to, buffer, size_t(n));
    return true;
}

int connect(const char *in_path, const char *out_path, const char *id, int &in_fd, int &out_fd) {
    out_fd = open(out_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Kestrova holds the input pipe's read end while it waits for us; with
    // nobody there the open fails at once instead of waiting for ever.
    in_fd = open(in_path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (out_fd < 0 || in_fd < 0) {
        std::fprintf(stderr, "Kestrova is not waiting for its debug console: %s\n",
                     std::strerror(errno));
        return 1;
    }
    const int flags = fcntl(in_fd, F_GETFL);
    fcntl(in_fd, F_SETFL, flags & ~O_NONBLOCK);
    const std::string hello = std::string(id) + "\n";
    return write_all(in_fd, hello.data(), hello.size()) ? 0 : 1;
}

// Until Kestrova closes its output: terminal input to it, its output to the
// terminal.
void relay(int in_fd, int out_fd) {
    bool typing = true;
    for (;;) {
        pollfd p[3] = {{out_fd, POLLIN, 0},
                       {typing ? STDIN_FILENO : -1, POLLIN, 0},
                       {typing ? in_fd : -1, 0, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[0].revents & POLLIN) {
            if (!pass_on(out_fd, STDOUT_FILENO)) return;
        } else if (p[0].revents & (POLLHUP | POLLERR)) {
            return;
        }
        if (typing && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
            !pass_on(STDIN_FILENO, in_fd)) {
            typing = false; // end of typed input: Kestrova reads its end too
            close(in_fd);
        }
        // Kestrova closed its input without having opened its output.
        if (typing && (p[2].revents & POLLERR)) {
            while (pass_on(out_fd, STDOUT_FILENO)) {
            }
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestrova-debug-relay INPUT_PIPE OUTPUT_PIPE ID\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A Ctrl-C typed in the window must not cut the console off in the
    // middle of a session; closing the window ends the relay.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    int in_fd = -1, out_fd = -1;
    if (connect(argv[1], argv[2], argv[3], in_fd, out_fd) != 0) return 1;
    relay(in_fd, out_fd);
    // Keep the window until the user has read the last lines.
    if (isatty(STDIN_FILENO)) {
        std::fputs("\nKestrova has ended. Press Return to close this window.\n", stdout);
        std::fflush(stdout);
        char line[80];
        if (!std::fgets(line, sizeof line, stdin)) return 0;
    }
    return 0;
}
