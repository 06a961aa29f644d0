// The thin layer over the host: files and folders, time, threads, the
// real-time clock and starting programs. SDL2 and Dear ImGui for the window
// live beside it in the window front end; everything here is POSIX.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// ---- paths.cpp ----

// Folder that holds the running executable (symbolic links resolved by the
// kernel), or an empty string when it cannot be found.
std::string executable_folder();

// ---- time.cpp ----

// Microseconds of a monotonic clock.
int64_t system_time();
void snooze(int64_t microseconds);

// Seconds since 1970 as the emulated machine sees them. The host clock is
// never set: set_real_time_clock keeps an offset that later reads add.
int64_t real_time_clock();
void set_real_time_clock(int64_t seconds_since_1970);

// ---- threads.cpp ----

// A named host thread; priorities are advisory on Linux and ignored.
struct host_thread {
    std::thread thread;
};

host_thread spawn_thread(const char *name, std::function<void()> body);

// ---- spawn.cpp ----

// Starts argv[0] (searched on PATH) with exactly these arguments, without a
// shell; returns its process id, or -1 when it could not be started.
int launch_program(const std::vector<std::string> &argv);
