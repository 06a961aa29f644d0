// The Macintosh address map for service tests: RAM, the ROM area (no image,
// only the patches), the scratch area and the VIA, with the CPU tables built
// and the machine's hooks installed. Tests put small 68000 routines in RAM
// and call the services from C++, as the host-call dispatcher would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "cpu/machine_state.h"
#include "cpu/newcpu.h"
#include "macservices/machine.h"
#include "macservices/host_input.h"
#include "macservices/macservices.h"
#include "macservices/via.h"
#include "memory/memory.h"
#include "memory/memory_fixture.h"

class MachineTest : public ::testing::Test {
  protected:
    static constexpr uint32_t stack_top = 0x10000;
    // Where the native caller pretends to be.
    static constexpr uint32_t caller_pc = 0x0400;

    static void SetUpTestSuite() {
        init_machine_once();
        init_via();
    }

    void SetUp() override {
        reset_machine_state(stack_top, caller_pc);
        reset_macservices_state();
        install_machine_hooks();
    }

    static void poke_words(uint32_t addr, std::initializer_list<uint16_t> words) {
        for (uint16_t w : words) {
            write_word(addr, w);
            addr += 2;
        }
    }

    static void poke_bytes(uint32_t addr, const std::vector<uint8_t> &bytes) {
        for (uint8_t b : bytes)
            write_byte(addr++, b);
    }

    static std::vector<uint8_t> peek_bytes(uint32_t addr, uint32_t n) {
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < n; i++)
            out.push_back(uint8_t(read_byte(addr + i)));
        return out;
    }
};

// A 68000 routine that records what it was called with: A0, A1, A2, D0 and
// the four bytes at A0, appended to a log whose end pointer is the long at
// log_pointer. Clobbers A3, as a service routine may.
struct call_record {
    uint32_t a0, a1, a2, d0;
    std::vector<uint8_t> bytes; // the four bytes at A0
    bool operator==(const call_record &) const = default;
};

inline void PrintTo(const call_record &r, std::ostream *os) {
    *os << std::hex << "{A0 " << r.a0 << ", A1 " << r.a1 << ", A2 " << r.a2 << ", D0 " << r.d0
        << ", bytes";
    for (uint8_t b : r.bytes)
        *os << ' ' << unsigned(b);
    *os << '}';
}

inline constexpr uint32_t log_pointer = 0x3000;
inline constexpr uint32_t log_start = 0x3100;

inline void install_recorder(uint32_t addr) {
    const uint16_t code[] = {
        0x2678, uint16_t(log_pointer), // MOVEA.L log_pointer.W,A3
        0x26C8,                        // MOVE.L A0,(A3)+
        0x26C9,                        // MOVE.L A1,(A3)+
        0x26CA,                        // MOVE.L A2,(A3)+
        0x26C0,                        // MOVE.L D0,(A3)+
        0x26D0,                        // MOVE.L (A0),(A3)+
        0x21CB, uint16_t(log_pointer), // MOVE.L A3,log_pointer.W
        0x4E75,                        // RTS
    };
    for (uint16_t w : code) {
        write_word(addr, w);
        addr += 2;
    }
    write_long(log_pointer, log_start);
}

inline std::vector<call_record> recorded_calls() {
    std::vector<call_record> calls;
    for (uint32_t p = log_start; p < read_long(log_pointer); p += 20) {
        call_record r{read_long(p), read_long(p + 4), read_long(p + 8), read_long(p + 12), {}};
        for (uint32_t i = 0; i < 4; i++)
            r.bytes.push_back(uint8_t(read_byte(p + 16 + i)));
        calls.push_back(r);
    }
    return calls;
}

inline void clear_recorded_calls() {
    write_long(log_pointer, log_start);
}
