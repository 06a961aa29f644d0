// The window's sound: the Machine menu's "Sound" and "Volume", and the
// front end's audio path onto the window kit's device. The host's audio is
// opened only while the sound is on.
#include <string>

#include "macservices/sound.h"
#include "platform/diagnostics.h"
#include "platform/platform.h"
#include "shell/mac_window.h"

namespace {

// Keeps the user's wish, sound_on, apart from the device's real state, audio_open: the two differ
// when the device fails to open. Menu messages change the wish and the volume, and start_audio
// turns them into an open device. Queueing and pausing go by audio_open alone, so without a device
// they do nothing.
constexpr menu_choice volume_choices[] = {{"100%", MSG_VOLUME_100, 100},
                                          {"75%", MSG_VOLUME_75, 75},
                                          {"50%", MSG_VOLUME_50, 50},
                                          {"25%", MSG_VOLUME_25, 25}};

} // namespace

std::vector<host_menu_item> sound_menu_items(bool sound, int volume) {
    return {{"Sound", MSG_SOUND, "", sound}, choice_submenu("Volume", volume_choices, volume)};
}

void MacWindow::open_audio() {
    if (sound_on) start_audio();
}

void MacWindow::start_audio() {
    std::string why;
    audio_open = open_audio_device(sound_sample_rate, sound_frame_samples, why);
    // A failure leaves sound_on set, so switching the sound off and on again makes another
    // attempt.
    if (!audio_open) {
        diag_printf(diag_err, "No sound: the host's audio cannot be opened (%s).\n", why.c_str());
        return;
    }
    // Volume choices made while the device was closed take effect here: 25 becomes 0.25.
    set_audio_volume(float(volume_percent) / 100.0f);
}

void MacWindow::queue_samples(const int16_t *samples, int count) {
    if (audio_open) queue_audio(samples, count);
}

void MacWindow::pause_audio(bool paused) {
    if (audio_open) pause_audio_device(paused);
}

// Returns false for a code that is neither MSG_SOUND nor in volume_choices, with nothing changed.
bool MacWindow::sound_message(uint32_t code) {
    if (code == MSG_SOUND) {
        sound_on = !sound_on;
        if (sound_on) {
            start_audio();
        } else if (audio_open) {
            close_audio_device();
            audio_open = false;
        }
        set_checked(MSG_SOUND, sound_on);
        if (!save_sound_setting(sound_on)) show_in_title("the sound setting could not be saved", 4);
        return true;
    }
    for (const menu_choice &c : volume_choices) {
        if (code != c.code) continue;
        // Kept even with the sound off, for start_audio to apply at the next opening.
        volume_percent = c.value;
        set_audio_volume(float(c.value) / 100.0f);
        check_choice(volume_choices, c.value);
        if (!save_volume_setting(c.value)) show_in_title("the volume could not be saved", 4);
        return true;
    }
    return false;
}
