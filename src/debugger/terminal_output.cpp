// The debugger's output on standard output, buffered as stdio would buffer
// it (by line on a terminal or the console window, else in blocks, and
// always out before the prompt waits), but written through
// write_until_quit: the debugger runs on the 68000 thread, and output that
// nobody reads must never keep that thread from a quit. What a quit cuts
// off is dropped; a write that fails counts as a failed write of the run.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpu/newcpu.h"
#include "debugger/debugger.h"
#include "platform/platform.h"

namespace {

constexpr size_t block_size = 4096; // what stdio gives a pipe

char pending[block_size];
size_t pending_size;
bool by_line_forced;

void write_out(const char *data, size_t size) {
    if (size > 0 && !write_until_quit(STDOUT_FILENO, data, size, cpu_quit)) note_failed_write();
}

void append(const char *text, size_t size) {
    if (size > block_size - pending_size) debug_flush();
    if (size > block_size) {
        write_out(text, size);
        return;
    }
    std::memcpy(pending + pending_size, text, size);
    pending_size += size;
    if (std::memchr(text, '\n', size) && (by_line_forced || isatty(STDOUT_FILENO))) debug_flush();
}

} // namespace

void debug_print(const char *text) {
    append(text, std::strlen(text));
}

void debug_printf(const char *format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof line) {
        append(line, size_t(n));
        return;
    }
    std::string longer(size_t(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(longer.data(), longer.size(), format, args);
    va_end(args);
    append(longer.data(), size_t(n));
}

void debug_flush() {
    const size_t size = pending_size;
    pending_size = 0;
    write_out(pending, size);
}

void debug_output_by_line() {
    by_line_forced = true;
}
