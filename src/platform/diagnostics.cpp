// The diagnostics writer. Lines are written straight to the descriptor while
// it can take them without waiting (poll says so, and a line is far below
// PIPE_BUF, so a pipe takes it whole); otherwise they queue behind each other,
// in order, for the writer thread, which alone ever waits on the output. The
// state is allocated once and never freed, because the writer thread may
// still be blocked in a write when the process exits.
#include "platform/diagnostics.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace {

constexpr size_t line_limit = 1024;
constexpr size_t write_chunk = 4096; // at most PIPE_BUF: a pipe takes it whole
constexpr int64_t second = 1000000;
constexpr int64_t repeat_quiet_time = second; // then the repeat count is said
constexpr int64_t drain_stall_time = 200000;  // diag_finish gives up after this
constexpr int64_t drain_limit = 2 * second;

// The two buffers are left as the allocation gives them: only their used
// bytes are ever read, and clearing them at start-up touched 33 pages.
struct channel_state {
    int fd = 0;
    char queue[diag_queue_size]; // a ring: used bytes from head on
    size_t head = 0, used = 0;
    bool in_flight = false; // the writer thread writes the ring's first bytes
    uint64_t lost = 0;      // lines dropped because the queue was full
    char last[line_limit];
    size_t last_size = 0;
    uint64_t hidden = 0; // repeats of last counted, not shown
    int shown = 0;       // repeats of last shown in this window
    int64_t window_start = 0, last_seen = 0;
};

struct diag_state {
    std::mutex lock;
    std::condition_variable work, progress;
    channel_state channels[2];
    bool writer_running = false;
    int64_t last_progress = 0;
    std::atomic<bool> failed{false};
    // The guest's lines: shown in this second, counted, when it began.
    int guest_shown = 0;
    uint64_t guest_hidden = 0;
    int64_t guest_window_start = 0;
};

// The clock of the repeat and share windows (the drain's waits are real).
std::atomic<int64_t (*)()> window_clock{system_time};

int64_t window_now() {
    return window_clock.load()();
}

diag_state &state() {
    static diag_state *const s = [] {
        auto *d = new diag_state;
        d->channels[0].fd = 1;
        d->channels[1].fd = 2;
        return d;
    }();
    return *s;
}

channel_state &channel_of(diag_channel c) {
    return state().channels[c == diag_out ? 0 : 1];
}

bool writable_now(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLOUT | POLLERR | POLLHUP));
}

bool write_would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

void writer_loop();

void start_writer() {
    diag_state &s = state();
    if (s.writer_running) return;
    s.writer_running = true;
    spawn_thread("Kestrova output", writer_loop).thread.detach();
}

void enqueue(channel_state &c, const char *text, size_t size) {
    if (size > diag_queue_size - c.used) {
        c.lost++;
        return;
    }
    for (size_t i = 0; i < size; i++)
        c.queue[(c.head + c.used + i) % diag_queue_size] = text[i];
    c.used += size;
    start_writer();
    state().work.notify_one();
}

// Lock held. Straight out when nothing waits before it and the output can
// take it now; else behind what waits.
void emit(channel_state &c, const char *text, size_t size) {
    while (size > 0 && c.used == 0 && !c.in_flight && writable_now(c.fd)) {
        const ssize_t n = write(c.fd, text, size < write_chunk ? size : write_chunk);
        if (n < 0 && write_would_block(errno)) break;
        if (n <= 0) {
            state().failed = true;
            return;
        }
        text += n;
        size -= size_t(n);
    }
    if (size > 0) enqueue(c, text, size);
}

void say_repeats(channel_state &c) {
    if (c.hidden == 0) return;
    char line[80];
    const int n = std::snprintf(line, sizeof line, "(last message repeated %llu times)\n",
                                static_cast<unsigned long long>(c.hidden));
    c.hidden = 0;
    emit(c, line, size_t(n));
}

void say_guest_hidden() {
    diag_state &s = state();
    if (s.guest_hidden == 0) return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%llu messages not shown\n",
                                static_cast<unsigned long long>(s.guest_hidden));
    s.guest_hidden = 0;
    emit(s.channels[1], line, size_t(n));
}

// Lock held: whether a line the guest caused may be shown now; a new second
// first says how many of the last one's were not.
bool guest_line_allowed(int64_t now) {
    diag_state &s = state();
    if (now - s.guest_window_start >= second) {
        say_guest_hidden();
        s.guest_window_start = now;
        s.guest_shown = 0;
    }
    if (s.guest_shown < diag_guest_lines_shown) {
        s.guest_shown++;
        return true;
    }
    s.guest_hidden++;
    start_writer(); // it says the count once the second is over
    return false;
}

// Lock held: one line, with its newline. A guest's line that the repeat
// rule would show is still held to the guest's share; one not shown is
// counted there alone and never becomes the line that repeats count.
void take_line(channel_state &c, const char *line, size_t size, int64_t now, bool guest) {
    const bool repeat = size == c.last_size && std::memcmp(line, c.last, size) == 0;
    if (repeat) {
        c.last_seen = now;
        if (now - c.window_start >= second) {
            say_repeats(c);
            c.window_start = now;
            c.shown = 0;
        }
        if (c.shown < diag_repeats_shown) {
            c.shown++;
            if (!guest || guest_line_allowed(now)) emit(c, line, size);
        } else {
            c.hidden++;
            start_writer(); // it says the count once the repeats stop
        }
        return;
    }
    if (guest && !guest_line_allowed(now)) {
        // A line came between: the next one like the last shown is no
        // repeat of the one before it.
        say_repeats(c);
        c.last_size = 0;
        return;
    }
    say_repeats(c);
    c.last_size = size <= line_limit ? size : 0;
    if (c.last_size) std::memcpy(c.last, line, size);
    c.shown = 1;
    c.window_start = c.last_seen = now;
    emit(c, line, size);
}

// Lock held: the repeat counts of lines that have stopped coming.
void say_quiet_repeats(int64_t now) {
    for (channel_state &c : state().channels)
        if (c.hidden > 0 && now - c.last_seen >= repeat_quiet_time) say_repeats(c);
    if (now - state().guest_window_start >= second) say_guest_hidden();
}

void say_lost(channel_state &c) {
    if (c.lost == 0 || c.used > 0) return;
    char line[96];
    const int n = std::snprintf(line, sizeof line, "(%llu messages lost: the output was blocked)\n",
                                static_cast<unsigned long long>(c.lost));
    c.lost = 0;
    enqueue(c, line, size_t(n));
}

// Writes the first bytes of one channel's ring without holding the lock.
void write_some(std::unique_lock<std::mutex> &hold, channel_state &c) {
    char chunk[write_chunk];
    size_t size = c.used < write_chunk ? c.used : write_chunk;
    if (size > diag_queue_size - c.head) size = diag_queue_size - c.head;
    std::memcpy(chunk, c.queue + c.head, size);
    c.in_flight = true;
    hold.unlock();
    pollfd p{c.fd, POLLOUT, 0};
    ssize_t n = 0;
    int error = 0;
    if (poll(&p, 1, 100) == 1) {
        n = write(c.fd, chunk, size);
        error = errno;
    }
    hold.lock();
    c.in_flight = false;
    diag_state &s = state();
    if (n > 0) {
        c.head = (c.head + size_t(n)) % diag_queue_size;
        c.used -= size_t(n);
        s.last_progress = system_time();
        say_lost(c);
    } else if (n < 0 && !write_would_block(error)) {
        s.failed = true;
        c.head = c.used = 0; // nobody will read it
    }
    s.progress.notify_all();
}

void writer_loop() {
    diag_state &s = state();
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
        channel_state *busy = nullptr;
        for (channel_state &c : s.channels)
            if (c.used > 0 && !busy) busy = &c;
        if (!busy) {
            s.work.wait_for(hold, std::chrono::milliseconds(250));
            say_quiet_repeats(window_now());
            continue;
        }
        write_some(hold, *busy);
    }
}

void print_locked(channel_state &c, const char *text, bool guest) {
    const int64_t now = window_now();
    while (*text) {
        const char *end = std::strchr(text, '\n');
        const size_t size = end ? size_t(end - text) + 1 : std::strlen(text);
        take_line(c, text, size, now, guest);
        text += size;
    }
}

std::mutex kept_lock;
bool keeping_errors;
std::string kept_errors;

void print(diag_channel channel, const char *text, bool guest) {
    if (channel == diag_err) {
        std::lock_guard<std::mutex> hold(kept_lock);
        // A few lines are all an alert can show.
        if (keeping_errors && kept_errors.size() < 4096) kept_errors += text;
    }
    diag_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    print_locked(channel_of(channel), text, guest);
}

void vprint(diag_channel channel, bool guest, const char *format, va_list args) {
    char line[line_limit];
    const int n = std::vsnprintf(line, sizeof line, format, args);
    if (n >= int(sizeof line)) line[sizeof line - 2] = '\n'; // cut short, still a line
    print(channel, line, guest);
}

} // namespace

void diag_keep_errors(bool on) {
    std::lock_guard<std::mutex> hold(kept_lock);
    keeping_errors = on;
}

std::string diag_take_kept_errors() {
    std::lock_guard<std::mutex> hold(kept_lock);
    std::string text;
    text.swap(kept_errors);
    return text;
}

void diag_print(diag_channel channel, const char *text) {
    print(channel, text, false);
}

void diag_printf(diag_channel channel, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprint(channel, false, format, args);
    va_end(args);
}

void diag_guest_print(diag_channel channel, const char *text) {
    print(channel, text, true);
}

void diag_guest_printf(diag_channel channel, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprint(channel, true, format, args);
    va_end(args);
}

void diag_new_guest_share() {
    diag_state &s = state();
    std::lock_guard<std::mutex> hold(s.lock);
    s.guest_shown = 0;
    s.guest_hidden = 0;
    s.guest_window_start = window_now();
}

void diag_finish() {
    diag_state &s = state();
    std::unique_lock<std::mutex> hold(s.lock);
    for (channel_state &c : s.channels) {
        say_repeats(c);
        // What follows (the next run in the process) repeats nothing said.
        c.last_size = 0;
        c.shown = 0;
    }
    say_guest_hidden();
    const int64_t start = system_time();
    s.guest_shown = 0; // and has the guest's share from its start
    s.guest_window_start = window_now();
    s.last_progress = start;
    for (;;) {
        const bool queued = s.channels[0].used > 0 || s.channels[1].used > 0;
        const int64_t now = system_time();
        if (!queued || now - s.last_progress > drain_stall_time || now - start > drain_limit)
            return;
        s.progress.wait_for(hold, std::chrono::milliseconds(20));
    }
}

void diag_set_window_clock(int64_t (*clock)()) {
    window_clock = clock ? clock : system_time;
}

bool diag_write_failed() {
    return state().failed;
}

void internal_error() {
    diag_print(diag_err, "Internal error. Giving up.\n");
    end_after_internal_error();
}

void end_after_internal_error() {
    diag_finish();
    std::fflush(nullptr);
    std::_Exit(internal_error_status);
}
