// A machine for the disk drivers' entry points: the real address space and
// CPU, a parameter block and a device control entry in RAM, and a tiny trap
// dispatcher (a 68000 routine that hands the trap to a test host call) that
// serves NewPtr, AddDrive, PostEvent and BlockMove and logs what it saw.
// Image files are made in a private folder per test.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu/machine_state.h"
#include "cpu/newcpu.h"
#include "disk/drivers.h"
#include "disk/image_open.h"
#include "memory/memory.h"
#include "memory/memory_fixture.h"
#include "platform/options.h"

namespace driver_test {

constexpr uint16_t SEL_TRAP = 0x7001; // a valid opcode, as the host-call tests use
constexpr uint32_t native_return = 0x600000;
constexpr uint32_t trap_routine = 0x2000;
constexpr uint32_t pb = 0x3000;  // parameter block
constexpr uint32_t dce = 0x3100; // device control entry
constexpr uint32_t heap_start = 0x100000;
constexpr uint32_t buffer = 0x10000; // the transfers' memory
constexpr uint32_t stack_top = 0x10000;

struct drive_added {
    uint32_t d0, a0;
    bool operator==(const drive_added &) const = default;
};
struct event_posted {
    uint32_t code, message;
    bool operator==(const event_posted &) const = default;
};

struct trap_log {
    std::vector<drive_added> drives;
    std::vector<event_posted> events;
    std::vector<uint16_t> traps;
    uint32_t heap_next = heap_start;
    bool heap_full = false;
};
inline trap_log traps;

inline void serve_trap() {
    const uint16_t trap = uint16_t(dreg(2));
    traps.traps.push_back(trap);
    switch (trap) {
    case 0xA71E: { // NewPtr, system heap, cleared
        const uint32_t size = dreg(0);
        if (traps.heap_full) {
            areg(0) = 0;
            dreg(0) = uint32_t(-108);
            return;
        }
        areg(0) = traps.heap_next;
        for (uint32_t i = 0; i < size; i++)
            write_byte(traps.heap_next + i, 0);
        traps.heap_next += (size + 3) & ~3u;
        dreg(0) = 0;
        return;
    }
    case 0xA04E: // AddDrive: fills in the element's drive and refnum
        traps.drives.push_back({dreg(0), areg(0)});
        write_word(areg(0) + 6, dreg(0) >> 16);
        write_word(areg(0) + 8, dreg(0) & 0xFFFF);
        dreg(0) = 0;
        return;
    case 0xA02F: // PostEvent
        traps.events.push_back({areg(0), dreg(0)});
        dreg(0) = 0;
        return;
    case 0xA02E: // BlockMove
        for (uint32_t i = 0; i < dreg(0); i++)
            write_byte(areg(1) + i, read_byte(areg(0) + i));
        dreg(0) = 0;
        return;
    default: ADD_FAILURE() << "unexpected trap " << std::hex << trap;
    }
}

inline void test_hostcall(uint16_t selector) {
    if (selector == SEL_TRAP)
        serve_trap();
    else
        ADD_FAILURE() << "unexpected host call " << selector;
}

inline uint8_t pattern(uint64_t offset) {
    return uint8_t(offset ^ (offset >> 8) ^ (offset >> 16) ^ 0x5A);
}

inline std::vector<uint8_t> read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> patterned(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = pattern(i);
    return bytes;
}

inline void put_be32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

inline uint32_t get_be32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A DiskCopy 4.2 image of the disk data, with 12 tag bytes per block when
// tagged (the tags are a pattern of their own).
inline std::vector<uint8_t> diskcopy_wrap(const std::vector<uint8_t> &data, bool tagged) {
    const size_t tag_size = tagged ? data.size() / 512 * 12 : 0;
    std::vector<uint8_t> image(84 + data.size() + tag_size);
    const char name[] = "Kestrova test";
    image[0] = uint8_t(sizeof name - 1);
    std::memcpy(&image[1], name, sizeof name - 1);
    put_be32(image, 64, uint32_t(data.size()));
    put_be32(image, 68, uint32_t(tag_size));
    put_be32(image, 72, diskcopy_checksum(data.data(), data.size()));
    std::copy(data.begin(), data.end(), image.begin() + 84);
    for (size_t i = 0; i < tag_size; i++)
        image[84 + data.size() + i] = uint8_t(0xC3 ^ i);
    // The tag checksum leaves out the first block's 12 bytes.
    const uint8_t *tags = image.data() + 84 + data.size();
    put_be32(image, 76, tag_size > 12 ? diskcopy_checksum(tags + 12, tag_size - 12) : 0);
    const bool hd = data.size() > 819200;
    image[80] = uint8_t(hd ? 3 : data.size() > 409600 ? 1 : 0);
    image[81] = uint8_t(hd ? 0x22 : 0x22);
    image[82] = 0x01;
    image[83] = 0x00;
    return image;
}

class DriverTest : public ::testing::Test {
  protected:
    std::string dir;

    static void SetUpTestSuite() { init_machine_once(); }

    void SetUp() override {
        reset_machine_state(stack_top, 0x0400);
        cpu_hooks = bare_cpu_hooks();
        cpu_hooks.hostcall = test_hostcall;
        cpu_hooks.native_return = native_return;
        cpu_hooks.trap_entry = trap_routine;
        // The dispatcher leaves through the frame call_68k_trap built.
        const uint16_t routine[] = {0xFF0D, SEL_TRAP, 0x4CDF, 0x0406, 0x548F, 0x4E73};
        for (size_t i = 0; i < std::size(routine); i++)
            write_word(trap_routine + 2 * uint32_t(i), routine[i]);
        traps = {};
        reset_disk_state();

        std::string name = std::filesystem::temp_directory_path().string() + "/kestrova-drv-XXXXXX";
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        chmod(dir.c_str(), 0755); // readable by the unprivileged child of a test
        reset_options();
        for (int i = 0; i < 4; i++)
            std::snprintf(image_paths[i], option_buffer_size, "%s/fd%d.image", dir.c_str(), i);
    }

    void TearDown() override {
        close_image_files();
        close_floppy();
        image_fclose_all();
        std::filesystem::remove_all(dir);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // An HFS volume of size bytes made by hformat.
    std::vector<uint8_t> hfs_volume(size_t size, const char *label) const {
        const std::string file = path("hfs.tmp");
        write_file(file, std::vector<uint8_t>(size));
        const std::string command =
            "HOME='" + dir + "' hformat -l '" + label + "' '" + file + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "hformat failed (is hfsutils installed?)";
        std::vector<uint8_t> bytes = read_file(file);
        std::remove(file.c_str());
        return bytes;
    }

    static void set_request(uint16_t drive, uint16_t code) {
        write_word(pb + 22, drive);
        write_word(pb + 26, code);
    }

    static void set_prime(uint16_t drive, bool reading, uint32_t buffer, uint32_t count,
                          uint32_t position) {
        write_word(pb + 6, reading ? 0xA002 : 0xA003);
        write_word(pb + 22, drive);
        write_long(pb + 32, buffer);
        write_long(pb + 36, count);
        write_long(pb + 40, 0xDEADBEEF);
        write_long(dce + 16, position);
    }

    static int32_t call(int32_t (*entry)()) {
        areg(0) = pb;
        areg(1) = dce;
        return entry();
    }

    static uint32_t actual_count() { return read_long(pb + 40); }
    static uint32_t position() { return read_long(dce + 16); }
};

} // namespace driver_test
