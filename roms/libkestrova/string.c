/* The four memory functions GCC may call on its own (block moves, structure
   copies, zero-filled locals) even in freestanding code. This file is built
   with -fno-tree-loop-distribute-patterns so that GCC does not turn these
   loops back into calls to themselves. Long moves need even addresses on
   the 68000 (odd ones raise an address error on real hardware). */
#include "kestrova_rom.h"

void *memcpy(void *dst, const void *src, size_t n) {
    uint8_t *d = (uint8_t *)dst;
    const uint8_t *s = (const uint8_t *)src;
    if ((((uintptr_t)d | (uintptr_t)s) & 1) == 0) {
        uint32_t *dl = (uint32_t *)d;
        const uint32_t *sl = (const uint32_t *)s;
        for (; n >= 4; n -= 4) *dl++ = *sl++;
        d = (uint8_t *)dl;
        s = (const uint8_t *)sl;
    }
    while (n--) *d++ = *s++;
    return dst;
}

void *memmove(void *dst, const void *src, size_t n) {
    uint8_t *d = (uint8_t *)dst;
    const uint8_t *s = (const uint8_t *)src;
    if (d <= s || d >= s + n) return memcpy(dst, src, n);
    d += n;
    s += n;
    while (n--) *--d = *--s;
    return dst;
}

void *memset(void *dst, int c, size_t n) {
    uint8_t *d = (uint8_t *)dst;
    const uint8_t v = (uint8_t)c;
    if (((uintptr_t)d & 1) == 0) {
        uint32_t pattern = v;
        pattern |= pattern << 8;
        pattern |= pattern << 16;
        uint32_t *dl = (uint32_t *)d;
        for (; n >= 4; n -= 4) *dl++ = pattern;
        d = (uint8_t *)dl;
    }
    while (n--) *d++ = v;
    return dst;
}

int memcmp(const void *a, const void *b, size_t n) {
    const uint8_t *p = (const uint8_t *)a;
    const uint8_t *q = (const uint8_t *)b;
    for (; n; n--, p++, q++)
        if (*p != *q) return *p < *q ? -1 : 1;
    return 0;
}
