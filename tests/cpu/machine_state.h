// The 68000 on the machine's address space, for the tests of the services
// and the drivers: memory and the CPU tables built once per test process,
// and a clean start for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cpu/newcpu.h"
#include "memory/memory.h"
#include "memory/memory_fixture.h"

inline void init_machine_once() {
    init_memory_once_without_rom();
    static bool tables_built;
    if (tables_built) return;
    testing::internal::CaptureStdout(); // "Building CPU table..."
    build_cpu_tables();
    testing::internal::GetCapturedStdout();
    tables_built = true;
}

// Clears RAM and scratch memory and puts the 68000 at power-on, then in
// supervisor mode with every interrupt masked, its stack at stack and its
// PC at pc. The bank map and the hooks are the caller's to set.
inline void reset_machine_state(uint32_t stack, uint32_t pc) {
    std::memset(mac_ram, 0, ram_size);
    std::memset(scratch_mem, 0, scratch_size);
    reset_cpu_state();
    cpu_regs.s = 1;
    cpu_regs.intmask = 7;
    areg(7) = stack;
    set_pc(pc);
}
