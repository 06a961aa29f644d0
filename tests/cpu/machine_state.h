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

// Clears RAM and scratch memory and puts the 68000 in supervisor mode with
// every interrupt masked, no special condition, its stack at stack and its
// PC at pc. The hooks are the caller's to set.
inline void reset_machine_state(uint32_t stack, uint32_t pc) {
    std::memset(mac_ram, 0, ram_size);
    std::memset(scratch_mem, 0, scratch_size);
    cpu_regs = {};
    flag_x = flag_n = flag_z = flag_v = flag_c = 0;
    cpu_regs.s = 1;
    cpu_regs.intmask = 7;
    areg(7) = stack;
    spcflags.store(0);
    cpu_quit = false;
    debugger_active = false;
    set_pc(pc);
}
