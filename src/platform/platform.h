// The thin layer over the host: files and folders, time, threads, the
// real-time clock, starting programs and the settings file; all POSIX. The
// window kit over SDL2 and Dear ImGui is platform/host_window.h.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// ---- paths.cpp ----

// Folder that holds the running executable (symbolic links resolved by the
// kernel), or an empty string when it cannot be found.
std::string executable_folder();

// The user's data folder, where the default files (ROM, parameter RAM, disk
// images) live for every run, from the build folder or installed alike:
// $XDG_DATA_HOME/kestrova, or ~/.local/share/kestrova when XDG_DATA_HOME is
// unset or not absolute (the XDG rule); made with its parents when missing.
// Empty, with errno, when there is no home to put it in or it cannot be made.
std::string user_data_folder();
// The folder that names, from what it depends on; nothing is made. Empty when
// neither gives an absolute folder.
std::string data_folder_path(const char *xdg_data_home, const char *home);

// ---- time.cpp ----

// Microseconds of a monotonic clock.
int64_t system_time();
void snooze(int64_t microseconds);

// Seconds since 1970 as the emulated machine sees them. The host clock is
// never set: set_real_time_clock keeps an offset that later reads add.
int64_t real_time_clock();
void set_real_time_clock(int64_t seconds_since_1970);
// The kept difference itself, for saving it between runs and restoring it.
int64_t real_time_clock_offset();
void set_real_time_clock_offset(int64_t seconds);

// ---- files.cpp ----

// Before anything is opened: standard input, output and error that were
// closed (kestrova 2>&-) are opened on /dev/null, so that no file the
// program opens (a disk image, parameter RAM) can take descriptor 0, 1 or
// 2 and receive the messages meant for them. False when /dev/null cannot
// be opened either.
bool hold_standard_descriptors();

// Replaces the file at path with size bytes of data so that it is never
// half-written: a temporary file beside it is written, flushed to the disk
// and renamed over it (over the file a symbolic link names). The new file
// keeps the old one's permissions; a device or pipe is written in place. On
// failure the old file is untouched, the temporary one removed, and errno
// says why.
bool replace_file(const char *path, const void *data, size_t size);

// Removes the temporary files that replace_file left beside path in a
// process that is no longer running (killed in the middle of a save).
void remove_stale_replacements(const char *path);

// A stream that reads path without ever waiting: a FIFO or a terminal
// gives what it holds now (usually nothing) instead of blocking start-up.
// Null, with errno, when it cannot be opened.
FILE *open_to_read_without_waiting(const char *path);

// A write that the user's data depends on failed (parameter RAM, the clock,
// a disk image, the screen dump, the debugger's output): the run's exit
// status then says so. From any thread; forgotten at the start of a run.
void note_failed_write();
bool a_write_failed();
void forget_failed_writes();

// ---- output.cpp ----

// Writes size bytes to fd (standard output, say) from a thread that must
// never be held by output nobody reads: while the output takes nothing it
// waits, but only until quit is set; then it writes what the output takes
// at once and drops the rest. False when a write failed (a closed pipe).
bool write_until_quit(int fd, const void *data, size_t size, const std::atomic<bool> &quit);

// ---- threads.cpp ----

// A named host thread (the name, cut to Linux's 15 characters, shows in
// ps and in a debugger).
struct host_thread {
    std::thread thread;
};

// The thread starts with the stop signals blocked.
host_thread spawn_thread(const char *name, std::function<void()> body);
// Asks for the host's real-time scheduling, so that the thread runs before
// the others whenever it wakes; false when the host refuses (an ordinary
// user usually may not), and the thread then goes on as it was.
bool request_realtime_priority(host_thread &t);

// The stop signals: SIGINT, SIGTERM and SIGHUP.
sigset_t stop_signal_set();

// Set by the shell as soon as the quit has begun (a stop signal, the
// 68000's run ending, the quit the front end accepted) and cleared at the
// start of a run: long work outside the emulator threads, such as unpacking
// a disk image dropped on the window, gives up at it instead of holding the
// shutdown. From any thread.
extern std::atomic<bool> quit_begun;

// ---- state.cpp ----

// The layer's run state as at the start of the process: no quit begun, no
// failed write, the real-time clock's kept offset 0, no error lines kept
// for an alert (diag_keep_errors). Options are settings,
// not state (reset_options). Each layer has one reset like this one, for
// the tests and for a restart of the machine.
void reset_platform_state();

// ---- spawn.cpp ----

// Starts argv[0] (searched on PATH) with exactly these arguments, without a
// shell; returns its process id, or -1 when it could not be started.
int launch_program(const std::vector<std::string> &argv);

// ---- settings.cpp ----

// The settings kept between runs, in $XDG_CONFIG_HOME/kestrova/settings
// (~/.config when unset): the window's scale (1..4; 1 when missing or
// unreadable) and the speed (a multiple of a Classic, 1, 2, 4 or 8, or 0 for
// all out, the default). Saving one keeps the other; false when the file
// cannot be written.
int load_window_scale();
bool save_window_scale(int scale);
int load_speed_setting();
bool save_speed_setting(int multiple);
// The window's sound, on unless saved off, and the host side's volume in per
// cent (0..100; 100 when missing or out of range).
bool load_sound_setting();
bool save_sound_setting(bool on);
int load_volume_setting();
bool save_volume_setting(int percent);
// The folder File > Share Folder... shared last ("" before any), offered
// again the next time.
std::string load_shared_folder_setting();
bool save_shared_folder_setting(const std::string &folder);
// The disk images inserted last, newest first: at most eight, each a
// "recent PATH" line (a path with a line break in it is not kept).
constexpr size_t recent_disk_images_kept = 8;
std::vector<std::string> load_recent_disk_images();
bool save_recent_disk_images(const std::vector<std::string> &paths);
