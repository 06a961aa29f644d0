/* The Classic's sound hardware as the 68000 sees it: the two 370-word
   buffers in RAM (the high byte of each word an unsigned sample, 0x80
   silence), and the VIA lines that choose the buffer, set the volume and
   turn the sound off. Plain C and C++ as well as 68000 assembly, so that the
   sound device, the tests and our own ROM programs read the same values. */
#ifndef KESTROVA_MAC_SOUND_H
#define KESTROVA_MAC_SOUND_H

/* The assembler reads no C suffix on a number. */
#ifdef __ASSEMBLER__
#define MAC_SOUND_UNSIGNED(n) n
#else
#define MAC_SOUND_UNSIGNED(n) n##u
#endif

/* The top of the 4 MB of RAM - 0x300, and the top - 0x5F00. */
#define MAC_SOUND_MAIN_BUFFER MAC_SOUND_UNSIGNED(0x3FFD00)
#define MAC_SOUND_ALTERNATE_BUFFER MAC_SOUND_UNSIGNED(0x3FA100)
#define MAC_SOUND_FRAME_SAMPLES 370

/* The VIA's registers, 0x200 apart from 0xEFE1FE: port B's output register
   (vBufB) and data direction (vDirB), port A's data direction (vDirA) and
   output register without handshake (vBufA). */
#define MAC_VIA_BUF_B MAC_SOUND_UNSIGNED(0xEFE1FE)
#define MAC_VIA_DIR_B MAC_SOUND_UNSIGNED(0xEFE5FE)
#define MAC_VIA_DIR_A MAC_SOUND_UNSIGNED(0xEFE7FE)
#define MAC_VIA_BUF_A MAC_SOUND_UNSIGNED(0xEFFFFE)
/* The interrupt flags, whose bit 1 is the 60 Hz (vertical blanking) one. */
#define MAC_VIA_IFR MAC_SOUND_UNSIGNED(0xEFFBFE)

/* Port A: bit 3 set selects the main buffer, bits 0..2 are the volume. */
#define MAC_SOUND_MAIN_PAGE 0x08
#define MAC_SOUND_VOLUME 0x07
/* Port B: bit 7 set turns the sound off. */
#define MAC_SOUND_OFF 0x80

#endif
