// The spine of the program: the fixed start-up and shutdown sequences.
#pragma once

#include <cstdio>
#include <string>

// ---- emulator.cpp ----

void init_emulator();
// Stops both emulator threads, closes every file, saves parameter RAM and
// writes the screen dump if one was asked for.
bool exit_emulator();

// The 60 Hz part of the frame work that every front end does: the VIA's tick
// on every call and its one-second interrupt on every 60th; true on the calls
// that raised the one-second one. second_count counts the ticks since, from 1.
extern int second_count;
bool raise_tick_interrupts();

// ---- rom_choice.cpp ----

// Chooses the ROM of the run and reads it: the file named with -r (false,
// after its message, when it cannot be read), else ClassicROM, else the
// built-in diagnostics ROM (after "No Macintosh ROM found.").
bool choose_rom();
// A stream on the chosen image for init_memory (choosing first if that was
// not done); null when the named ROM cannot be read.
FILE *open_chosen_rom();
// Before the ROM is chosen, with the data folder as the working directory:
// when no ROM was named and the data folder holds no ClassicROM, one that is
// already beside the program (a build's bin folder) is used, said in one line.
void look_beside_program_for_rom(const std::string &program_folder, const std::string &data_folder);

// ---- screen_dump.cpp ----

// KESTROVA_SCREEN_DUMP made absolute before the working directory changes.
extern std::string screen_dump_path;
void remember_screen_dump_path();
// Writes the 512x342 Macintosh screen: PNG for a ".png" name, else PBM (P4).
// Only a regular file is written; on failure why (when given) says why, as
// the system's reason or "not a regular file".
bool write_screen_dump(const std::string &path, std::string *why = nullptr);

// ---- headless_host.cpp ----

// True when KESTROVA_HEADLESS=1 or when there is no display to open.
bool headless_requested();
// Runs the emulator without a window until it quits; returns the exit status.
int run_headless();

// ---- mac_window.cpp ----

// Runs the emulator in its window until it quits; returns the exit status,
// or window_unavailable when no window could be opened (nothing has started
// then).
constexpr int window_unavailable = -1;
int run_window();
// The About box: "Kestrova V0.7" with the credit and contact lines, as an
// alert of the running front end.
void show_about_box();
// The folder the user started the program in (before it moves to its own),
// where screenshots go.
extern std::string start_folder;
