// The spine of the program: the fixed start-up and shutdown sequences.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- emulator.cpp ----

void init_emulator();
// The machine restarted as at power-on, on the loop's thread while it runs
// (Machine > Restart, a newly chosen ROM): the 68000 stops at an instruction
// boundary, the disk images are written out and closed and parameter RAM
// saved, then everything is built again as at the start, the ROM chosen
// anew; the images named at the start are in their drives again, those
// inserted since are out, as a Macintosh ejects its floppies at a restart.
// A pause ends.
void restart_emulator();
// Whether the host has a floppy drive for "Mount Floppy Disk".
bool floppy_drive_present();
// Started from the desktop (our desktop entry, no terminal): the debugger's
// console is opened when the debugger is first entered.
extern bool desktop_start;
// Stops both emulator threads, closes every file, saves parameter RAM and
// writes the screen dump if one was asked for.
bool exit_emulator();

// The shell's own state at the start of the process: the frame work, the
// tick count, the screen's blocks, the speed (all out) and the ROM choice.
// The options and the folders of the run stay.
void reset_shell_state();
// Every layer's state, from the platform's up to the shell's, as at the
// start of the process (each layer's own reset in turn; the options stay):
// for tests that start the emulator in their process. Only while no
// emulator thread runs.
void reset_emulator_state();

// The 60 Hz part of the frame work that every front end does: the VIA's tick
// on every call and its one-second interrupt on every 60th, after the frame of
// sound that the tick ends; true on the calls that raised the one-second one.
// second_count counts the ticks since, from 1.
extern int second_count;
bool raise_tick_interrupts(bool picture_frozen = false);

// ---- rom_choice.cpp ----

// Chooses the ROM of the run and reads it: the file named with -r (false,
// after its message, when it cannot be read), else ClassicROM, else the
// built-in diagnostics ROM (after "No Macintosh ROM found.").
bool choose_rom();
// The next start chooses again, as the first of the process: nothing said
// about a missing ROM yet, the diagnostics ROM not chosen.
void forget_rom_choice();
// A stream on the chosen image for init_memory (choosing first if that was
// not done); null when the named ROM cannot be read.
FILE *open_chosen_rom();
// True while the diagnostics ROM runs because there is no Macintosh ROM.
bool running_diagnostics_rom();
// A file as -r would take it for the ROM: its first 512 KB (an archive or a
// compressed file holding that much too) into image; false, with the reason
// in why, when it cannot be one.
bool read_rom_candidate(const char *path, std::vector<uint8_t> &image, std::string &why);
// Before the ROM is chosen, with the data folder as the working directory:
// when no ROM was named and the data folder holds no ClassicROM, one that is
// already beside the program (a build's bin folder) is used, said in one line.
void look_beside_program_for_rom(const std::string &program_folder, const std::string &data_folder);

// ---- screen_dump.cpp ----

// KESTROVA_SCREEN_DUMP made absolute before the working directory changes.
extern std::string screen_dump_path;
void remember_screen_dump_path();
// A dump's path made absolute (its folder resolved, the file need not
// exist); empty for none.
std::string absolute_dump_path(const char *path);
// Opens a dump for writing, emptied: only a regular file, and without
// waiting (a FIFO or device is refused); null with the reason otherwise.
FILE *open_dump_file(const std::string &path, std::string &why);
// Writes the 512x342 Macintosh screen: PNG for a ".png" name, else PBM (P4).
// Only a regular file is written; on failure why (when given) says why, as
// the system's reason or "not a regular file".
bool write_screen_dump(const std::string &path, std::string *why = nullptr);

// ---- sound_output.cpp ----

// KESTROVA_SOUND_DUMP made absolute before the working directory changes.
extern std::string sound_dump_path;
void remember_sound_dump_path();
// Before the emulator threads start: a fresh recording when a dump is asked.
void start_sound_output();
// No recording, the host's audio not held (for tests).
void reset_sound_output();
// Once a tick, on the front end's loop thread: the sound device's frame to
// the dump and to the front end's audio path. A paused machine, one stopped
// in the debugger and a frozen picture play silence.
void play_sound_frame(bool picture_frozen);
// The frames recorded so far as a 16-bit mono WAV file at 22,255 Hz; on
// failure why says why.
bool write_sound_dump(const std::string &path, std::string *why = nullptr);
// At the shutdown: writes the dump when one was asked (a failure is said in
// one line and makes the exit status 1), and ends the recording.
void finish_sound_output();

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
// The About box: "Kestrova V" and the project's version (CMake's), with the
// credit and contact lines, as an alert of the running front end.
void show_about_box();
// The folder the user started the program in (before it moves to its own),
// where screenshots go.
extern std::string start_folder;
