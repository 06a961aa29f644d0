// Reads of guest RAM from a thread other than the 68000's (memory.h says
// who touches what). Relaxed atomic loads keep each word whole and make the
// compiler read it once, where it stands; the 68000 goes on storing plainly.
#include <cstdint>
#include <cstring>

#include "memory/memory.h"

// ThreadSanitizer sees the 68000's plain stores and these loads as a race,
// by design: it is not to instrument this function.
__attribute__((no_sanitize("thread"))) void read_shared(uint8_t *out, const uint8_t *from,
                                                        size_t size) {
    size_t i = 0;
    for (; i < size && (uintptr_t(from + i) & 7) != 0; i++)
        out[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
    for (; size - i >= 8; i += 8) {
        const uint64_t w =
            __atomic_load_n(reinterpret_cast<const uint64_t *>(from + i), __ATOMIC_RELAXED);
        std::memcpy(out + i, &w, 8);
    }
    for (; i < size; i++)
        out[i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
}

void read_shared_ram(uint8_t *out, uint32_t addr, uint32_t size) {
    const uint32_t inside =
        addr < ram_size ? (size <= ram_size - addr ? size : ram_size - addr) : 0;
    if (inside > 0) read_shared(out, low_ram_host(addr), inside);
    std::memset(out + inside, 0, size - inside);
}
