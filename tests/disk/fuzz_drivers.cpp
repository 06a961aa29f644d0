// Fuzz target for the two disk drivers' entry points: each input is a list
// of requests, each with a parameter block and a device control entry placed
// anywhere in the address space and filled with chosen or raw values (drive,
// code, buffer, count, position, csParam), and now and then a close and
// reopen of the images. Against small images (plain, DiskCopy with tags, one
// another process holds locked) and a plain file as the floppy, no request
// may touch host memory out of bounds (ASan), move more than asked, or
// change an image file's size.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cpu/newcpu.h"
#include "disk/drivers.h"
#include "disk/image_open.h"
#include "memory/memory.h"
#include "platform/options.h"

namespace {

constexpr uint16_t SEL_TRAP = 0x7001;
constexpr uint32_t trap_rom_offset = 0x2CE6; // safe from disk reads: ROM
constexpr uint32_t stack_top = 0x10000, stack_bottom = 0xE000;
constexpr uint32_t heap_start = 0x100000;
uint32_t heap_next;

// NewPtr, AddDrive, PostEvent and BlockMove, as small as they can be. A
// BlockMove onto the trap frame would send the RTE anywhere; the Macintosh
// would crash the same way, and the drivers are not what is tested by it.
void serve_trap() {
    switch (uint16_t(dreg(2))) {
    case 0xA71E:
        areg(0) = heap_next;
        for (uint32_t i = 0; i < dreg(0) && i < 4096; i++)
            write_byte(heap_next + i, 0);
        heap_next += 4096;
        dreg(0) = 0;
        break;
    case 0xA02E:
        for (uint32_t i = 0; i < dreg(0) && i < 64; i++) {
            const uint32_t to = (areg(1) + i) & 0xFFFFFF;
            if (to >= stack_bottom - 64 && to < stack_top) continue;
            write_byte(to, read_byte(areg(0) + i));
        }
        dreg(0) = 0;
        break;
    default: dreg(0) = 0; break;
    }
}

void fuzz_hostcall(uint16_t selector) {
    if (selector != SEL_TRAP) std::abort();
    serve_trap();
}

struct fuzz_files {
    std::string dir;
    std::vector<std::string> images;
    int locker;
};

void write_pattern(const std::string &path, size_t size, size_t header) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = uint8_t(i * 7 + (i >> 9));
    if (header) {
        // DiskCopy 4.2: 16 blocks of data, 12 tag bytes per block behind.
        std::memset(bytes.data(), 0, 84);
        bytes[0] = 4;
        std::memcpy(&bytes[1], "fuzz", 4);
        bytes[64 + 2] = 0x20; // data size 0x2000
        bytes[68 + 3] = 192;  // tag size
        bytes[82] = 1;
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, size, f) != size) std::abort();
    std::fclose(f);
}

off_t file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

const fuzz_files &setup() {
    static const fuzz_files *const files = [] {
        auto *made = new fuzz_files{};
        made->dir = std::filesystem::temp_directory_path().string() + "/kestrova-fuzzdrv-XXXXXX";
        if (!mkdtemp(made->dir.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(setup().dir); });
        for (int i = 0; i < 4; i++)
            made->images.push_back(made->dir + "/fd" + std::to_string(i) + ".image");
        made->images.push_back(made->dir + "/floppy");
        made->images.push_back(made->dir + "/extra.image");
        write_pattern(made->images[0], 64 * 1024, 0);
        write_pattern(made->images[1], 84 + 0x2000 + 192, 84);
        write_pattern(made->images[2], 5000, 0);
        write_pattern(made->images[4], 32 * 1024, 0);
        write_pattern(made->images[5], 4096, 0);
        // Another process writing fd2: the drive is write-protected.
        made->locker = open(made->images[2].c_str(), O_RDWR);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        if (made->locker < 0 || fcntl(made->locker, F_OFD_SETLK, &range) != 0) std::abort();

        reset_options();
        for (int i = 0; i < 4; i++)
            std::snprintf(image_paths[i], option_buffer_size, "%s", made->images[i].c_str());
        setenv("KESTROVA_FLOPPY", made->images[4].c_str(), 1);
        init_memory(nullptr);
        build_cpu_tables();
        const uint16_t routine[] = {0xFF0D, SEL_TRAP, 0x4CDF, 0x0406, 0x548F, 0x4E73};
        for (size_t i = 0; i < std::size(routine); i++) {
            mac_rom[trap_rom_offset + 2 * i] = uint8_t(routine[i] >> 8);
            mac_rom[trap_rom_offset + 2 * i + 1] = uint8_t(routine[i]);
        }
        disk_alert = [](const char *) {};
        open_floppy();
        open_image_files();
        return made;
    }();
    return *files;
}

// Reads the input front to back; past its end every value is 0.
struct input_reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return uint16_t(byte() << 8 | byte()); }
    uint32_t u32() { return uint32_t(word()) << 16 | word(); }
};

// A block address: usually a plain RAM spot, sometimes at the edge of an
// area or anywhere at all.
uint32_t place(input_reader &in, uint32_t usual) {
    static const uint32_t edges[] = {0x3FFFF0, 0x3FFFD0, 0x47FFF0, 0x60FFE0, 0x500000, 0xEFFFF0};
    const uint8_t how = in.byte();
    if (how < 160) return usual + (how & 0x0F) * 2;
    if (how < 220) return edges[how % std::size(edges)] + (in.byte() & 0x1F);
    return in.u32();
}

uint32_t amount(input_reader &in) {
    const uint8_t how = in.byte();
    if (how < 96) return uint32_t(in.byte() % 8) * 512;
    if (how < 192) return in.word();
    return in.u32();
}

void reset_machine() {
    std::memset(mac_ram, 0, ram_size);
    cpu_hooks = bare_cpu_hooks();
    cpu_hooks.hostcall = fuzz_hostcall;
    cpu_hooks.native_return = 0x600000;
    cpu_hooks.trap_entry = 0x400000 + trap_rom_offset;
    cpu_regs = {};
    cpu_regs.s = 1;
    cpu_regs.intmask = 7;
    areg(7) = stack_top;
    spcflags.store(0);
    set_pc(0x400);
    heap_next = heap_start;
    write_long(0x11C, 0x5000);
}

const uint16_t known_codes[] = {1, 5, 6, 7, 8, 9, 10, 21, 22, 23, 65, 0x4456, 0x5343};

void one_request(input_reader &in) {
    const uint8_t pick = in.byte();
    if (pick == 0xFF) {
        // A quit and a new start: checksums brought up to date, files synced.
        close_image_files();
        open_image_files();
        areg(1) = 0x3100;
        file_open();
        return;
    }
    const uint8_t op = pick % 12;
    const uint32_t pb = place(in, 0x3000), dce = place(in, 0x3100);
    const uint8_t drive_pick = in.byte();
    const uint16_t drive = drive_pick < 200 ? drive_pick % 8 : in.word();
    const uint8_t code_pick = in.byte();
    const uint16_t code =
        code_pick < 200 ? known_codes[code_pick % std::size(known_codes)] : in.word();
    write_word(pb + 6, in.byte() & 1 ? 0xA002 : 0xA003);
    write_word(pb + 22, drive);
    write_word(pb + 26, code);
    write_word(pb + 28, in.word());
    write_long(pb + 30, place(in, 0x20000));
    write_long(pb + 32, place(in, 0x30000));
    const uint32_t count = amount(in);
    write_long(pb + 36, count);
    write_long(pb + 40, 0);
    write_word(dce + 4, in.word());
    write_long(dce + 16, amount(in));
    areg(0) = pb;
    areg(1) = dce;
    switch (op) {
    case 0: sony_open(); break;
    case 1: sony_prime(); break;
    case 2: sony_control(); break;
    case 3: sony_status(); break;
    case 4: file_open(); break;
    case 5: file_prime(); break;
    case 6: file_control(); break;
    case 7: file_status(); break;
    case 8: check_floppy_insert(drive % 4); break;
    case 9:
        insert_disk_image(setup().images[5].c_str());
        mount_inserted_images();
        break;
    default: file_prime(); break;
    }
    // Where the block and the entry are plain RAM apart from each other, a
    // transfer never reports more than was asked for.
    const bool apart =
        pb < ram_size - 48 && dce < ram_size - 24 && (pb + 48 <= dce || dce + 24 <= pb);
    const bool prime = op == 1 || op == 5 || op == 10 || op == 11;
    if (apart && prime && read_long(pb + 40) > count) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz_files &files = setup();
    static off_t sizes[6];
    static bool sized = false;
    if (!sized) {
        for (size_t i = 0; i < std::size(sizes); i++)
            sizes[i] = file_size(files.images[i]);
        sized = true;
    }
    reset_machine();
    areg(1) = 0x3100;
    sony_open();
    file_open();
    input_reader in{data, size};
    for (int n = 0; n < 64 && in.more(); n++)
        one_request(in);
    for (size_t i = 0; i < std::size(sizes); i++)
        if (file_size(files.images[i]) != sizes[i]) {
            std::fprintf(stderr, "%s changed its size from %lld to %lld\n", files.images[i].c_str(),
                         (long long)sizes[i], (long long)file_size(files.images[i]));
            std::abort();
        }
    return 0;
}
