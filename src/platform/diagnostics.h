// Diagnostic lines on standard error and progress lines on standard output,
// written so that output nobody reads can never stall the emulator or its
// shutdown: a line goes out at once when the descriptor can take it, else it
// waits in a small queue that a writer thread of its own empties; what does
// not fit is dropped and counted. A guest can repeat a message millions of
// times a second, so a line equal to the one before is shown only a few times
// a second and the rest are counted in one "(last message repeated N times)".
// Never uses the stdio lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum diag_channel { diag_out = 1, diag_err = 2 }; // the descriptor written to

// One or more complete lines (each ending in '\n'); from any thread.
void diag_print(diag_channel channel, const char *text);
void diag_printf(diag_channel channel, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// A line the guest caused (an illegal instruction, a stray access): the
// same as diag_print, but of all such lines only diag_guest_lines_shown a
// second, on both channels together, are shown; the rest are counted, and
// the count said once a second in one line "N messages not shown", so that
// a guest faulting at ever new addresses costs neither disk nor time.
void diag_guest_print(diag_channel channel, const char *text);
void diag_guest_printf(diag_channel channel, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// While on, what goes to standard error is also kept, for a window to show
// it: a start-up error, or a failed save at quit, that a desktop user would
// otherwise never see. Taking the text empties it.
void diag_keep_errors(bool on);
std::string diag_take_kept_errors();

// At quit: says how often the last lines were repeated and gives what is
// queued a moment to drain while the output takes it; never waits on output
// that does not move. Lines after it (the next run in the process) count as
// new, and the guest's share starts again.
void diag_finish();

// True once a write of ours failed (a closed pipe, a full disk): the run's
// exit status then says so.
bool diag_write_failed();

// The status of the internal-error path.
constexpr int internal_error_status = 2;

// "Internal error. Giving up.": ends the process at once, without the
// orderly shutdown, with internal_error_status.
[[noreturn]] void internal_error();
// The end of that path after its message: what is queued and buffered goes
// out as far as the output takes it, then the process ends.
[[noreturn]] void end_after_internal_error();

// ---- for tests ----

// The clock the repeat and share windows are measured with, in
// microseconds; nullptr for system_time (the default).
void diag_set_window_clock(int64_t (*clock)());

// Lines of one text shown per second before the rest are only counted.
constexpr int diag_repeats_shown = 5;
// Lines the guest caused shown per second, all of them together.
constexpr int diag_guest_lines_shown = 50;
// A new second's share for the guest's lines, nothing of the last one kept
// (a test that ran within the same second used it up).
void diag_new_guest_share();
// Bytes a channel queues while its output does not move.
constexpr size_t diag_queue_size = 64 * 1024;
