/* What our own ROM programs know of the machine: the Macintosh screen buffer
   in RAM, the word that ends the emulation, and the memory functions that
   libkestrova supplies. Freestanding C, 68000 only. */
#ifndef KESTROVA_ROM_H
#define KESTROVA_ROM_H

#include <stddef.h>
#include <stdint.h>

#include "memory/guest_abi.h"
#include "memory/mac_screen.h"

#define KESTROVA_SCREEN_BASE MAC_SCREEN_ADDRESS
#define KESTROVA_SCREEN_WIDTH MAC_SCREEN_WIDTH
#define KESTROVA_SCREEN_HEIGHT MAC_SCREEN_HEIGHT
#define KESTROVA_SCREEN_ROW_BYTES MAC_SCREEN_ROW_BYTES

static inline volatile uint8_t *kestrova_screen(void) {
    return (volatile uint8_t *)KESTROVA_SCREEN_BASE;
}

/* hostret: with no native call waiting it ends the emulator's run loop, and
   the emulator shuts down (and writes its screen dump). */
static inline void kestrova_hostret(void) {
    __asm__ volatile(".short %c0" ::"i"(GUEST_HOSTRET_OPCODE) : "memory");
}

/* Stores v most significant byte first at screen byte offset, so a screen
   dump carries it in the same order on any host. */
static inline void kestrova_screen_put_be32(uint32_t offset, uint32_t v) {
    volatile uint8_t *s = kestrova_screen() + offset;
    s[0] = (uint8_t)(v >> 24);
    s[1] = (uint8_t)(v >> 16);
    s[2] = (uint8_t)(v >> 8);
    s[3] = (uint8_t)v;
}

/* libkestrova/string.c */
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);

#endif
