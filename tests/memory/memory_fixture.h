// The address space for tests: built once per test process (init_memory
// allocates new ROM and scratch buffers on every call), with no ROM image
// loaded. The CPU tests' fixture sets up RAM alone, so the ROM tells.
#pragma once

#include <gtest/gtest.h>

#include "memory/memory.h"

inline void init_memory_once_without_rom() {
    if (mac_rom) return;
    testing::internal::CaptureStderr(); // "No Macintosh ROM found."
    init_memory(nullptr);
    testing::internal::GetCapturedStderr();
}
