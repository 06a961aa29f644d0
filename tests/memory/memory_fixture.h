// The address space for tests: built once per test process (init_memory
// allocates new buffers on every call), with no ROM image loaded.
#pragma once

#include <gtest/gtest.h>

#include "memory/memory.h"

inline void init_memory_once_without_rom() {
    if (mac_ram) return;
    testing::internal::CaptureStderr(); // "No Macintosh ROM found."
    init_memory(nullptr);
    testing::internal::GetCapturedStderr();
}
