// The ROM of a run: the file named with -r, else "ClassicROM" in the data
// folder (or one already beside the program), else the diagnostics ROM built from roms/diag and
// carried inside the program, so that a machine without a Macintosh ROM still runs something that
// shows what works. The chosen image is read whole before anything starts and handed to init_memory
// as a stream; a plain file of 512 KB or more is instead kept open and handed over itself, which
// init_memory reads straight into the ROM's buffer (a copy in between touched 128 more pages, a
// twentieth of a start).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "disk/image_open.h"
#include "memory/memory.h"
#include "platform/diagnostics.h"
#include "platform/options.h"
#include "shell/emulator.h"
#include "shell/options.h"

// The image itself, from the build (KESTROVA_DIAG_ROM_PATH).
__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        "kestrova_diag_rom:\n"
        ".incbin \"" KESTROVA_DIAG_ROM_PATH "\"\n"
        "kestrova_diag_rom_end:\n"
        ".popsection\n");
extern "C" const uint8_t kestrova_diag_rom[], kestrova_diag_rom_end[];

namespace {

std::vector<uint8_t> chosen_rom;
// The chosen plain file, open at its start, when chosen_rom holds nothing.
FILE *chosen_file;
bool rom_chosen;
// A window that cannot open makes the run start again without one: the
// missing ROM is said once all the same.
bool missing_said;
bool diagnostics_chosen;

// The first 512 KB of the file at rom_path; false, after saying why, when
// there is no such file or it is shorter.
bool read_rom_file(bool say_missing) {
    FILE *f = image_fopen(rom_path, "rb", rom_size);
    if (!f) {
        const char *why = image_open_failure();
        if (*why)
            diag_printf(diag_err, "%s\n", why);
        else if (say_missing)
            diag_printf(diag_err, "Cannot open %s: %s.\n", rom_path, std::strerror(ENOENT));
        else if (!missing_said)
            diag_print(diag_err, "No Macintosh ROM found.\n");
        missing_said = missing_said || (!*why && !say_missing);
        return false;
    }
    struct stat st;
    if (!image_is_unpacked(f) && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size >= off_t(rom_size)) {
        chosen_file = f;
        return true;
    }
    chosen_rom.assign(rom_size, 0);
    const size_t got = std::fread(chosen_rom.data(), 1, rom_size, f);
    image_fclose(f);
    if (got < rom_size) {
        diag_print(diag_err, "Error while reading ROM.\n");
        return false;
    }
    return true;
}

// A ROM file of that name, plain or compressed under an appended suffix.
bool rom_file_at(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 || unpack_image(path.c_str(), nullptr) == 1;
}

void close_chosen_file() {
    if (chosen_file) std::fclose(chosen_file);
    chosen_file = nullptr;
}

} // namespace

void look_beside_program_for_rom(const std::string &program_folder,
                                 const std::string &data_folder) {
    if (path_option_given('r') || program_folder.empty() || program_folder == data_folder) return;
    if (rom_file_at(rom_path)) return; // the data folder's own
    const std::string beside = program_folder + "/" + rom_path;
    if (beside.size() > option_buffer_size - 1 || !rom_file_at(beside)) return;
    std::strcpy(rom_path, beside.c_str());
    diag_printf(diag_err,
                "Using the ClassicROM beside the program, %s; your files are kept in %s.\n",
                beside.c_str(), data_folder.c_str());
}

bool running_diagnostics_rom() {
    return diagnostics_chosen;
}

bool read_rom_candidate(const char *path, std::vector<uint8_t> &image, std::string &why) {
    FILE *f = image_fopen(path, "rb", rom_size);
    if (!f) {
        const char *failure = image_open_failure();
        why = *failure ? failure
                       : std::string("Cannot open ") + path + ": " + std::strerror(ENOENT) + ".";
        return false;
    }
    image.assign(rom_size, 0);
    const size_t got = std::fread(image.data(), 1, rom_size, f);
    image_fclose(f);
    if (got < rom_size) {
        why = std::string(path) + " cannot be a Macintosh ROM: it holds " + std::to_string(got) +
              " bytes, and a ROM has 512 KB (524288 bytes) or more.";
        return false;
    }
    return true;
}

bool choose_rom() {
    close_chosen_file();
    chosen_rom.clear();
    rom_chosen = true;
    diagnostics_chosen = false;
    const bool named = path_option_given('r');
    if (read_rom_file(named)) return true;
    if (named) return false;
    diagnostics_chosen = true;
    chosen_rom.assign(kestrova_diag_rom, kestrova_diag_rom_end);
    chosen_rom.resize(rom_size, 0);
    return true;
}

void forget_rom_choice() {
    close_chosen_file();
    rom_chosen = false;
    chosen_rom.clear();
    missing_said = false;
    diagnostics_chosen = false;
}

FILE *open_chosen_rom() {
    if (!rom_chosen && !choose_rom()) return nullptr;
    rom_chosen = false; // the next start chooses again
    if (FILE *f = chosen_file) {
        chosen_file = nullptr;
        return f;
    }
    return fmemopen(chosen_rom.data(), chosen_rom.size(), "rb");
}
