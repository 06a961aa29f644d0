// The machine's sound on its way out: once a tick the sound device's frame
// goes to the front end's audio path and, with KESTROVA_SOUND_DUMP, into a
// spool that becomes a 16-bit mono WAV file at the exit.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/newcpu.h"
#include "macservices/sound.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "shell/emulator.h"
#include "shell/front_end.h"
#include "shell/speed.h"

std::string sound_dump_path;

namespace {

// The frames of the run, little-endian 16-bit samples, in an unnamed
// temporary file: an hour is about 160 MB, more than memory should hold.
FILE *spool = nullptr;
uint64_t spooled_samples = 0;
std::string spool_error;
// What a WAV file's 32-bit sizes can count (its header is 44 bytes).
constexpr uint64_t wav_sample_limit = (0xFFFFFFFFull - 36) / 2;

bool host_audio_held = false;

FILE *open_spool(std::string &why) {
    const char *tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) { // a file system without O_TMPFILE: a name, gone at once
        std::string name = folder + "/kestrova-sound-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) unlink(name.c_str());
    }
    if (fd < 0) {
        why = "no temporary file in " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    FILE *f = fdopen(fd, "w+b");
    if (!f) {
        why = std::strerror(errno);
        close(fd);
    }
    return f;
}

void spool_frame(const int16_t *frame) {
    if (!spool || !spool_error.empty() || spooled_samples + sound_frame_samples > wav_sample_limit)
        return;
    uint8_t bytes[2 * sound_frame_samples];
    for (int i = 0; i < sound_frame_samples; i++) {
        bytes[2 * i] = uint8_t(frame[i]);
        bytes[2 * i + 1] = uint8_t(uint16_t(frame[i]) >> 8);
    }
    if (std::fwrite(bytes, 1, sizeof bytes, spool) != sizeof bytes)
        spool_error = std::strerror(errno);
    else
        spooled_samples += sound_frame_samples;
}

void put_le(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

void remember_sound_dump_path() {
    sound_dump_path = absolute_dump_path(std::getenv("KESTROVA_SOUND_DUMP"));
}

void reset_sound_output() {
    host_audio_held = false;
    spooled_samples = 0;
    spool_error.clear();
    if (spool) std::fclose(spool);
    spool = nullptr;
}

void start_sound_output() {
    reset_sound_output();
    if (!sound_dump_path.empty()) spool = open_spool(spool_error);
}

void play_sound_frame(bool picture_frozen) {
    // A machine held (paused, or stopped in the debugger) and a frozen
    // picture are silent: what the buffer holds then is not being played.
    const bool held = paused() || debugger_active;
    int16_t frame[sound_frame_samples];
    sound_frame(frame, held || picture_frozen);
    spool_frame(frame);
    front_end *host = current_front_end();
    if (!host) return;
    if (held != host_audio_held) {
        host_audio_held = held;
        host->pause_audio(held);
    }
    if (!held) host->queue_samples(frame, sound_frame_samples);
}

bool write_sound_dump(const std::string &path, std::string *why) {
    std::string reason;
    if (!why) why = &reason;
    if (!spool_error.empty() || !spool) {
        *why = spool_error.empty() ? "nothing was recorded" : spool_error;
        return false;
    }
    if (std::fflush(spool) != 0 || std::fseek(spool, 0, SEEK_SET) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    FILE *f = open_dump_file(path, *why);
    if (!f) return false;
    const uint32_t data_bytes = uint32_t(2 * spooled_samples);
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0,  0, 0, 0, 'W', 'A', 'V', 'E',
                          'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   1,   0};
    put_le(header + 4, 36 + data_bytes, 4);
    put_le(header + 24, sound_wav_rate, 4);
    put_le(header + 28, 2 * sound_wav_rate, 4); // bytes a second
    put_le(header + 32, 2, 2);                  // bytes a sample
    put_le(header + 34, 16, 2);                 // bits a sample
    std::memcpy(header + 36, "data", 4);
    put_le(header + 40, data_bytes, 4);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    char block[65536];
    for (size_t n; ok && (n = std::fread(block, 1, sizeof block, spool)) > 0;)
        ok = std::fwrite(block, 1, n, f) == n;
    if (ok && std::ferror(spool)) ok = false;
    if (!ok) *why = std::strerror(errno);
    if (std::fclose(f) != 0 && ok) {
        *why = std::strerror(errno);
        ok = false;
    }
    return ok;
}

void finish_sound_output() {
    if (!sound_dump_path.empty()) {
        std::string why;
        if (!write_sound_dump(sound_dump_path, &why)) {
            diag_printf(diag_err, "Cannot write the sound dump %s: %s.\n", sound_dump_path.c_str(),
                        why.c_str());
            note_failed_write();
        }
    }
    if (spool) std::fclose(spool);
    spool = nullptr;
}
