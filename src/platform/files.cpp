// Replacing a file as a whole: the old contents or the new ones, never a
// mixture, whatever happens in between; and the note that a write failed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

bool write_all(int fd, const void *data, size_t size) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The rename itself is durable only once the folder is flushed too; a
// failure here loses nothing that the rename has not already replaced.
void sync_folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// A file that is replaced keeps its permissions.
bool copy_permissions(const char *from, int fd) {
    struct stat old;
    return stat(from, &old) != 0 || fchmod(fd, old.st_mode & 07777) == 0;
}

} // namespace

// A device or a pipe (-p /dev/null) is written as it is: renaming over it
// would replace the device node. Never waiting, since this runs in the
// shutdown: a FIFO without a reader, or one whose reader does not read,
// fails the write instead of holding the program up.
bool write_in_place(const char *path, const void *data, size_t size) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    const bool done = write_all(fd, data, size);
    const int error = errno;
    close(fd);
    errno = error;
    return done;
}

namespace {

// The name replace_file gives its temporary file beside path.
std::string replacement_name(const std::string &path, long pid, unsigned count) {
    return path + "." + std::to_string(pid) + "." + std::to_string(count) + ".tmp";
}

// The process id in name when it is base + ".PID.COUNT.tmp", else 0.
long replacement_pid(const std::string &name, const std::string &base) {
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return 0;
    const char *p = name.c_str() + base.size() + 1;
    char *end = nullptr;
    errno = 0;
    const long pid = std::strtol(p, &end, 10);
    if (errno != 0 || end == p || *end != '.' || pid <= 0 || *p == '+' || *p == '-') return 0;
    p = end + 1;
    const unsigned long count = std::strtoul(p, &end, 10);
    if (end == p || *p == '+' || *p == '-' || std::strcmp(end, ".tmp") != 0) return 0;
    return replacement_name(base, pid, unsigned(count)) == name ? pid : 0;
}

} // namespace

void remove_stale_replacements(const char *name) {
    char resolved[PATH_MAX];
    const std::string path = realpath(name, resolved) ? resolved : name;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR *d = opendir(folder.c_str());
    if (!d) return;
    while (const dirent *e = readdir(d)) {
        const long pid = replacement_pid(e->d_name, base);
        // This process has saved nothing yet: one of its own pid is a
        // leftover of an earlier process that had the same number.
        if (pid == 0 || (pid != getpid() && (kill(pid_t(pid), 0) == 0 || errno != ESRCH))) continue;
        unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

bool replace_file(const char *name, const void *data, size_t size) {
    struct stat old;
    if (stat(name, &old) == 0 && !S_ISREG(old.st_mode)) return write_in_place(name, data, size);
    // Through a symbolic link it is the file it names that is replaced.
    char resolved[PATH_MAX];
    const char *path = realpath(name, resolved) ? resolved : name;
    // Beside the target, so that the rename stays on one file system; the
    // process id and a count keep two savers at once apart.
    static std::atomic<unsigned> saves;
    const std::string temp = replacement_name(path, getpid(), saves.fetch_add(1));
    unlink(temp.c_str()); // a leftover of a run that was killed mid-save
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool done = copy_permissions(path, fd) && write_all(fd, data, size) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && rename(temp.c_str(), path) == 0) {
        sync_folder_of(path);
        return true;
    }
    if (done) error = errno;
    unlink(temp.c_str());
    errno = error;
    return false;
}

bool hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, since those below it are open.
        const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null < 0) return false;
        if (null != fd) {
            const bool moved = dup2(null, fd) == fd;
            close(null);
            if (!moved) return false;
        }
    }
    return true;
}

FILE *open_to_read_without_waiting(const char *path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "rb");
    if (!f) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

namespace {
std::atomic<bool> failed_write;
}

void note_failed_write() {
    failed_write = true;
}

bool a_write_failed() {
    return failed_write;
}

void forget_failed_writes() {
    failed_write = false;
}
