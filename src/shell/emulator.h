// The spine of the program: the fixed start-up and shutdown sequences and the
// two emulator threads that run between them.
#pragma once

#include <functional>
#include <string>

// ---- emulator.cpp ----

void init_emulator();
// Stops both threads, closes every file, saves parameter RAM, writes the
// screen dump if one was asked for, then asks the application to quit.
bool exit_emulator();

// The tick thread "Kestrova 60Hz Ticks": calls frame_work every 16666 us.
void start_tick_thread(std::function<void()> frame_work);
// The CPU thread "Kestrova 68000": cpu_run(true), then on_return.
void start_cpu_thread(std::function<void()> on_return);

// How the front end is told to quit (exit_emulator's last step, and the CPU
// thread when its run loop returns).
void set_quit_poster(std::function<void()> post_quit);
void post_quit_request();

// ---- screen_dump.cpp ----

// KESTROVA_SCREEN_DUMP made absolute before the working directory changes.
extern std::string screen_dump_path;
void remember_screen_dump_path();
// Writes the 512x342 Macintosh screen: PNG for a ".png" name, else PBM (P4).
bool write_screen_dump(const std::string &path);

// ---- headless_host.cpp ----

// True when KESTROVA_HEADLESS=1 or when there is no display to open.
bool headless_requested();
// Runs the emulator without a window until it quits; returns the exit status.
int run_headless();
