// Runs the emulator binary headless on one of our ROM images and collects
// what it left behind: exit status, standard error and the screen dump.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct headless_result {
    bool timed_out = false;
    int exit_status = -1;        // -1 when the process did not exit normally
    std::string errors;          // standard error, at most the first 64 KB
    std::vector<uint8_t> screen; // 342 rows of 64 bytes; empty without a dump
    std::string sound;           // the sound dump's bytes, with sound_dump
};

// What a run adds to the command line and the environment (set after the
// run's own, so KESTROVA_SCREEN_DUMP can be pointed elsewhere, at a .png
// for instance). An empty pram puts parameter RAM into the run's temporary
// folder.
struct headless_options {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string pram;
    bool no_rom_option = false; // run without -r: the program's own choice
    bool sound_dump = false;    // KESTROVA_SOUND_DUMP into the run's folder
};

// The path of a ROM image built from roms/ or bench/.
std::string rom_image_path(const std::string &name);

// Runs `kestrova -r rom` with KESTROVA_HEADLESS=1 and a screen dump in a
// fresh temporary folder (parameter RAM goes there too). A program that has
// not ended after timeout_seconds, or that has written more than 64 KB of
// complaints, is killed (timed_out): a guard against a hung run, not a
// measurement.
headless_result run_headless_rom(const std::string &rom, int timeout_seconds,
                                 const headless_options &options = {});

// The first four screen bytes, most significant first: where the benchmark
// images leave their checksum.
uint32_t screen_be32(const headless_result &r);
