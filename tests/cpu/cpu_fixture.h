// A bare 68000 on a flat 16 MB RAM map, for tests that run small programs:
// all 256 banks of the 24-bit space are RAM, no host-call services. The low
// 4 MB are the machine's own RAM (low RAM, which the accessors reach with no
// table); above them two buffers of test memory, of 4 and 8 MB, each at the
// addresses its mask reduces to it, so that the map is contiguous as the
// machine's is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu/newcpu.h"
#include "memory/memory.h"

// Where the tests' programs start, and the word that ends a run.
inline constexpr uint32_t code = 0x1000;
inline constexpr uint16_t hostret = 0xFF0E;

inline uint8_t *test_mid;  // 0x400000 .. 0x7FFFFF
inline uint8_t *test_high; // 0x800000 .. 0xFFFFFF
using low_ram_row = buffer_row<&mac_ram, ram_size - 1, true>;
using test_mid_row = buffer_row<&test_mid, 0x3FFFFF, true>;
using test_high_row = buffer_row<&test_high, 0x7FFFFF, true>;

// The byte at a 68000 address, in whichever buffer holds it.
inline uint8_t &test_byte(uint32_t addr) {
    addr &= 0xFFFFFF;
    if (addr < ram_size) return mac_ram[addr];
    if (addr < 0x800000) return test_mid[addr & 0x3FFFFF];
    return test_high[addr & 0x7FFFFF];
}

// The plain row of the memory at bank, for a test to give other operations.
inline mem_bank plain_row(uint32_t bank) {
    if (bank < ram_size >> 16) return low_ram_row::row();
    if (bank < 0x80) return test_mid_row::row();
    return test_high_row::row();
}

// A transfer placed at `at` and where it must go on.
struct transfer_case {
    const char *text;
    uint32_t at;
    std::vector<uint16_t> words;
    uint32_t target;
};

class CpuTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!test_mid) {
            test_mid = allocate_guarded_buffer(0x400000);
            test_high = allocate_guarded_buffer(0x800000);
            build_cpu_tables();
        }
    }

    void SetUp() override {
        mac_ram = clear_ram();
        std::memset(test_mid, 0, 0x400000);
        std::memset(test_high, 0, 0x800000);
        map_banks(ram_bank, 0, ram_size >> 16);
        map_banks(test_mid_row::row(), 0x40, 0x40);
        map_banks(test_high_row::row(), 0x80, 0x80);
        cpu_hooks = bare_cpu_hooks();
        reset_cpu_state();
        cpu_regs.s = 1;
        cpu_regs.intmask = 7;
        cpu_regs.r[15] = 0x8000; // supervisor stack
        cpu_regs.isp = 0x8000;
        cpu_regs.usp = 0x7000;
    }

    // Big-endian words at addr.
    static void poke_words(uint32_t addr, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            write_word(addr, w);
            addr += 2;
        }
    }

    // Places the words at addr and makes it the PC.
    static void load_program(uint32_t addr, std::initializer_list<uint16_t> words) {
        poke_words(addr, words);
        set_pc(addr);
    }

    // Executes exactly one instruction, without the special-condition pass.
    static void step() {
        const uint32_t opcode = fetch_word();
        opcode_handlers[opcode](opcode);
    }

    // Runs one instruction placed at addr and checks that it consumed
    // exactly its words.
    static void run_one(std::initializer_list<uint16_t> words, uint32_t addr = 0x1000) {
        run_one_unchecked(words, addr);
        EXPECT_EQ(current_pc(), addr + 2 * words.size());
    }

    // Runs one instruction placed at addr wherever it leaves the PC: for
    // branches, traps and exceptions, whose tests check the PC themselves.
    static void run_one_unchecked(const std::vector<uint16_t> &words, uint32_t addr = 0x1000) {
        for (size_t i = 0; i < words.size(); i++)
            write_word(addr + 2 * uint32_t(i), words[i]);
        set_pc(addr);
        step();
    }

    // Runs the interpreter loop (with its special-condition pass) until a
    // hostret (0xFF0E) ends the run.
    static void run_to_hostret() { cpu_run(false); }

    // Status register as the program would read it.
    static uint16_t sr() {
        pack_sr();
        return cpu_regs.sr;
    }

    static void set_sr(uint16_t value) {
        cpu_regs.sr = value;
        unpack_sr();
    }

    static uint32_t &d(int n) { return cpu_regs.r[n]; }
    static uint32_t &a(int n) { return cpu_regs.r[8 + n]; }
};
