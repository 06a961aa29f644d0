// write_until_quit on the outputs a debugger session meets: a pipe and a
// terminal that are read get every byte in order; when nobody reads them, a
// quit gets the writer out (the rest dropped, no failure); a file takes
// everything even after a quit; a reader that has gone is a failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace {

// An output and the side it is read from.
struct output {
    int write_fd = -1, read_fd = -1;
    ~output() {
        if (write_fd >= 0) close(write_fd);
        if (read_fd >= 0) close(read_fd);
    }
};

void open_pipe(output &o) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    o.read_fd = p[0];
    o.write_fd = p[1];
}

// A terminal in raw mode, so that what arrives is what was written.
void open_terminal(output &o) {
    o.read_fd = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(o.read_fd, 0);
    ASSERT_EQ(grantpt(o.read_fd), 0);
    ASSERT_EQ(unlockpt(o.read_fd), 0);
    o.write_fd = open(ptsname(o.read_fd), O_RDWR | O_NOCTTY);
    ASSERT_GE(o.write_fd, 0);
    termios t;
    ASSERT_EQ(tcgetattr(o.write_fd, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(o.write_fd, TCSANOW, &t), 0);
}

struct kind {
    const char *name;
    void (*open)(output &);
    size_t full; // what the reading side holds once the writer must wait
};
// A terminal's reading side holds 4 KB; the rest waits inside the terminal.
const kind kinds[] = {{"pipe", open_pipe, 65536}, {"terminal", open_terminal, 4000}};

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++)
        v[i] = uint8_t(i * 7 + i / 251);
    return v;
}

size_t queued(int read_fd) {
    int n = 0;
    return ioctl(read_fd, FIONREAD, &n) == 0 ? size_t(n) : 0;
}

TEST(WriteUntilQuit, OutputThatIsReadGetsEveryByteInOrder) {
    const std::vector<uint8_t> data = pattern(1 << 20);
    for (const kind &k : kinds) {
        SCOPED_TRACE(k.name);
        output o;
        k.open(o);
        std::vector<uint8_t> got;
        std::thread reader([&] {
            uint8_t buffer[4096];
            while (got.size() < data.size()) {
                const ssize_t n = read(o.read_fd, buffer, sizeof buffer);
                if (n <= 0) break;
                got.insert(got.end(), buffer, buffer + n);
            }
        });
        std::atomic<bool> quit{false};
        EXPECT_TRUE(write_until_quit(o.write_fd, data.data(), data.size(), quit));
        reader.join();
        EXPECT_TRUE(got == data);
    }
}

// The writer waits in output nobody reads; the quit, set once the output
// is full (or at once), ends the wait. The test hangs if it does not.
TEST(WriteUntilQuit, AQuitGetsTheWriterOutOfOutputNobodyReads) {
    const std::vector<uint8_t> data = pattern(4 << 20);
    for (const kind &k : kinds) {
        for (const bool quit_first : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (quit_first ? ", quit before" : ", quit while"));
            output o;
            k.open(o);
            std::atomic<bool> quit{quit_first};
            std::atomic<bool> done{false};
            bool ok = false;
            std::thread writer([&] {
                ok = write_until_quit(o.write_fd, data.data(), data.size(), quit);
                done = true;
            });
            while (!quit_first && !done && queued(o.read_fd) < k.full)
                usleep(1000);
            quit = true;
            writer.join();
            EXPECT_TRUE(ok) << "dropped output is no failed write";
            EXPECT_LT(queued(o.read_fd), data.size());
        }
    }
}

TEST(WriteUntilQuit, AFileTakesEverythingEvenAfterAQuit) {
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-output-XXXXXX";
    const int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    unlink(name.c_str());
    const std::vector<uint8_t> data = pattern(1 << 20);
    const std::atomic<bool> quit{true};
    EXPECT_TRUE(write_until_quit(fd, data.data(), data.size(), quit));
    EXPECT_EQ(lseek(fd, 0, SEEK_END), off_t(data.size()));
    close(fd);
}

TEST(WriteUntilQuit, AReaderThatHasGoneIsAFailure) {
    std::signal(SIGPIPE, SIG_IGN);
    output o;
    open_pipe(o);
    close(o.read_fd);
    o.read_fd = -1;
    const std::atomic<bool> quit{false};
    EXPECT_FALSE(write_until_quit(o.write_fd, "line\n", 5, quit));
}

} // namespace
