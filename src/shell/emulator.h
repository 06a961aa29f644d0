// The spine of the program: the fixed start-up and shutdown sequences.
#pragma once

#include <string>

// ---- emulator.cpp ----

void init_emulator();
// Stops both emulator threads, closes every file, saves parameter RAM and
// writes the screen dump if one was asked for.
bool exit_emulator();

// The 60 Hz part of the frame work that every front end does: the VIA's tick
// on every call and its one-second interrupt on every 60th.
void raise_tick_interrupts();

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
