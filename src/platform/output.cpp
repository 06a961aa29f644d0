// Output that a quit can always get unstuck. A blocking write to a pipe that
// nobody reads (kestrova -D | less, left unscrolled) or to a terminal held
// with Ctrl-S never returns, and a thread stuck in it would hold the
// shutdown for good. So the write goes through a description of the same
// pipe or terminal opened for this one call in non-blocking mode (setting
// O_NONBLOCK on the inherited descriptor would change it for the shell
// that shares it), and the wait for room is a poll that looks at the quit
// flag ten times a second.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr int wait_slice_ms = 100;

bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// One attempt on a descriptor that never waits: bytes written, or -1 with
// errno.
using attempt = ssize_t (*)(int fd, const uint8_t *data, size_t size);

ssize_t write_attempt(int fd, const uint8_t *data, size_t size) {
    return write(fd, data, size);
}

ssize_t send_attempt(int fd, const uint8_t *data, size_t size) {
    return send(fd, data, size, MSG_DONTWAIT);
}

// Without a description of its own (no /proc), a waiting descriptor is
// written only once poll says it has room, and at most PIPE_BUF bytes at a
// time, which a pipe with room takes whole.
ssize_t polled_attempt(int fd, const uint8_t *data, size_t size) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1) {
        errno = EAGAIN;
        return -1;
    }
    return write(fd, data, size < PIPE_BUF ? size : PIPE_BUF);
}

bool write_all_plain(int fd, const uint8_t *p, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool write_with(attempt once, int fd, const uint8_t *p, size_t size,
                const std::atomic<bool> &quit) {
    while (size > 0) {
        const ssize_t n = once(fd, p, size);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || !would_block(errno)) return false;
        if (quit) return true; // what the output did not take is dropped
        pollfd w{fd, POLLOUT, 0};
        poll(&w, 1, wait_slice_ms);
    }
    return true;
}

} // namespace

bool write_until_quit(int fd, const void *data, size_t size, const std::atomic<bool> &quit) {
    const auto *p = static_cast<const uint8_t *>(data);
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    // A file or a disk takes its bytes without waiting for anyone.
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return write_all_plain(fd, p, size);
    if (S_ISSOCK(st.st_mode)) return write_with(send_attempt, fd, p, size, quit);
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const int own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return write_with(polled_attempt, fd, p, size, quit);
    const bool ok = write_with(write_attempt, own, p, size, quit);
    close(own);
    return ok;
}
