/* The sound check: a square wave of period 37 samples in the main sound
   buffer and one of period 74 in the alternate, each 370 samples long so
   that every frame repeats it without a seam. Counting 60 Hz ticks on the
   VIA's flag (no interrupts), it plays in turn, SEGMENT_TICKS ticks each:
   the main buffer at volume 7, the alternate at volume 7, the alternate at
   volume 3, then nothing with the sound turned off; then the emulation
   ends. A test reads each part back from the sound dump: its frequency
   (22,254.5 / 37 and / 74 Hz), its loudness, and the silence. */
#include "kestrova_rom.h"
#include "memory/mac_sound.h"

#define MEM8(a) (*(volatile uint8_t *)(uintptr_t)(a))

#define SEGMENT_TICKS 30
#define AMPLITUDE 96

/* The low byte of each word is not sound: filled with a pattern that would
   be heard if it were. */
static void fill_square(uint32_t buffer, int period) {
    int phase = 0;
    for (int i = 0; i < MAC_SOUND_FRAME_SAMPLES; i++) {
        MEM8(buffer + 2 * (uint32_t)i) =
            (uint8_t)(phase < period / 2 ? 0x80 + AMPLITUDE : 0x80 - AMPLITUDE);
        MEM8(buffer + 2 * (uint32_t)i + 1) = 0x5A;
        if (++phase == period) phase = 0;
    }
}

/* The VIA raises its 60 Hz flag at every tick, enabled or not. */
static void wait_ticks(int n) {
    while (n-- > 0) {
        while (!(MEM8(MAC_VIA_IFR) & 0x02)) {
        }
        MEM8(MAC_VIA_IFR) = 0x02;
    }
}

int main(void) {
    fill_square(MAC_SOUND_MAIN_BUFFER, 37);
    fill_square(MAC_SOUND_ALTERNATE_BUFFER, 74);
    /* Port B's output register says "sound on" while its line is still an
       input, which floats high: still off. */
    MEM8(MAC_VIA_BUF_B) = 0x00;
    MEM8(MAC_VIA_BUF_A) = MAC_SOUND_MAIN_PAGE | 7;
    MEM8(MAC_VIA_DIR_A) = MAC_SOUND_MAIN_PAGE | MAC_SOUND_VOLUME;
    MEM8(MAC_VIA_IFR) = 0x02; /* a tick from before the start counts not */
    wait_ticks(1);
    MEM8(MAC_VIA_DIR_B) = MAC_SOUND_OFF; /* now an output, low: sound on */
    wait_ticks(SEGMENT_TICKS);
    MEM8(MAC_VIA_BUF_A) = 7; /* the alternate buffer */
    wait_ticks(SEGMENT_TICKS);
    MEM8(MAC_VIA_BUF_A) = 3;
    wait_ticks(SEGMENT_TICKS);
    MEM8(MAC_VIA_BUF_B) = MAC_SOUND_OFF;
    wait_ticks(SEGMENT_TICKS);
    return 0;
}
