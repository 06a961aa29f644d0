/* The start-up chime: two notes, a triangle wave of period 74 samples
   (22,254.5 / 74 = 300.7 Hz) and then one of 37 (601.5 Hz), an octave up.
   Both periods divide the buffer's 370 samples, so the buffer is written
   once for each note and every frame repeats it without a seam; the
   level-1 interrupt only steps the VIA's volume lines down for the second
   note's fading, then turns the sound off. */
#include "diag.h"
#include "memory/mac_sound.h"

#define FIRST_NOTE_TICKS 12
#define SECOND_NOTE_HOLD 4
#define TICKS_A_VOLUME_STEP 3
#define AMPLITUDE 100

static volatile int chime_tick_count;
static volatile int chime_state; /* 0 silent by request, 1 playing, 2 played */

static void write_triangle(int period) {
    const int half = period / 2;
    for (int i = 0; i < MAC_SOUND_FRAME_SAMPLES; i++) {
        const int p = i % period;
        /* Up over the first half, down over the rest. */
        const int rise =
            p < half ? p * 2 * AMPLITUDE / half : (period - p) * 2 * AMPLITUDE / (period - half);
        MEM8(MAC_SOUND_MAIN_BUFFER + 2 * (uint32_t)i) = (uint8_t)(0x80 - AMPLITUDE + rise);
    }
}

static void write_silence(void) {
    for (int i = 0; i < MAC_SOUND_FRAME_SAMPLES; i++)
        MEM8(MAC_SOUND_MAIN_BUFFER + 2 * (uint32_t)i) = 0x80;
}

void start_chime(int silent) {
    write_silence();
    /* The page and volume lines of port A and the off line of port B are
       outputs; the sound stays off until the first tick. */
    MEM8(MAC_VIA_BUF_A) = MAC_SOUND_MAIN_PAGE | 7;
    MEM8(MAC_VIA_DIR_A) = MAC_SOUND_MAIN_PAGE | MAC_SOUND_VOLUME;
    MEM8(MAC_VIA_BUF_B) = MAC_SOUND_OFF;
    MEM8(MAC_VIA_DIR_B) = MAC_SOUND_OFF;
    chime_tick_count = 0;
    chime_state = silent ? 0 : 1;
}

/* At every 60 Hz interrupt. */
void chime_tick(void) {
    if (chime_state != 1) return;
    const int t = chime_tick_count++;
    if (t == 0) {
        write_triangle(74);
        MEM8(MAC_VIA_BUF_B) = 0; /* on */
        return;
    }
    if (t == FIRST_NOTE_TICKS) write_triangle(37);
    if (t < FIRST_NOTE_TICKS + SECOND_NOTE_HOLD) return;
    const int step = (t - FIRST_NOTE_TICKS - SECOND_NOTE_HOLD) / TICKS_A_VOLUME_STEP;
    if (step <= 7) {
        MEM8(MAC_VIA_BUF_A) = (uint8_t)(MAC_SOUND_MAIN_PAGE | (7 - step));
        return;
    }
    MEM8(MAC_VIA_BUF_B) = MAC_SOUND_OFF;
    write_silence();
    chime_state = 2;
}

int chime_playing(void) {
    return chime_state == 1;
}

void show_sound(int row, struct line *l) {
    line_start(l);
    line_str(l, "Sound      ");
    if (chime_state == 0)
        line_str(l, "silent (parameter RAM byte 0xFF holds 'N')");
    else
        line_str(l, chime_state == 1 ? "chime playing: " : "chime played: ");
    if (chime_state) line_str(l, "301 Hz, then 601 Hz");
    show_line(row, l, 0);
}
