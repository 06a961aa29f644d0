// Runs the single-instruction 68000 tests against the bare core on a flat
// 16 MB RAM map: load the state, execute exactly one instruction (no trace
// exception inside the step), compare registers, SR, PC and the RAM words.
//
// usage: sst-runner [--verbose] [--deviations] DIR [FAMILY ...]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "cpu/newcpu.h"
#include "memory/memory.h"
#include "sst_format.h"

namespace {

// One buffer for the whole 24-bit address space. set_up_bare_cpu allocates it before map_for first
// maps it.
uint8_t *flat_ram;
constexpr uint32_t flat_size = 0x1000000;
using flat_row = buffer_row<&flat_ram, flat_size - 1, true>;

// The bytes the instruction read, in order: the decimal families need their
// operands to tell valid BCD from the rest.
std::vector<uint8_t> bytes_read;
// Only byte reads are logged, in the order the handler makes them; bcd_operands_valid relies on
// that order to find the operands.
uint32_t logging_read_byte(uint32_t addr) {
    const uint32_t v = flat_row::read_byte(addr);
    bytes_read.push_back(uint8_t(v));
    return v;
}

// The map a family runs on. The decimal families read every byte through
// the logging row over flat_ram; the others run on the machine's own RAM
// below ram_size (low RAM, which the accessors reach with no table) and
// flat_ram above it, each of them inline.
bool on_low_ram;

// Gives the runner the same byte the mapped CPU sees, so the choice of buffer here must agree with
// map_for. Otherwise the state would be loaded into one buffer and the instruction run on the
// other. The address wraps at 24 bits: 0xFF000010 is 0x000010.
uint8_t &byte_at(uint32_t addr) {
    addr &= 0xFFFFFF;
    return on_low_ram && addr < ram_size ? mac_ram[addr] : flat_ram[addr];
}

// Set by the hostcall hook and cleared before each test; hostret does not pass through this hook,
// so run_test knows it by its opcode.
bool emulator_instruction_seen;
void note_hostcall(uint16_t) {
    emulator_instruction_seen = true;
}

// ---- where this CPU follows its own rules instead of the chip's ----

constexpr uint16_t sr_z = 0x04, sr_v = 0x02, sr_c = 0x01;
constexpr uint16_t sr_m_and_t0 = 0x5000;

struct deviation {
    const char *families;
    const char *field;
    const char *behaviour;
};

// Text for --deviations only. The masks that take effect are in masked_sr_bits and the skips in
// run_test, so a change there needs its line here.
const deviation deviations[] = {
    {"DIVU, DIVS (overflow)", "Z",
     "Z is left unchanged on a quotient overflow; the chip clears it"},
    {"CHK", "Z, V, C", "Z, V and C are never changed; the chip clears them"},
    {"ABCD, SBCD, NBCD", "V",
     "V = bit 7 of the operands differ and the result's bit 7 differs from the destination's "
     "(the processor manual calls V undefined); operands that are not valid BCD are skipped"},
    {"MOVEtoSR, ANDItoSR, ORItoSR, EORItoSR, RTE, STOP", "SR bits 12 (M) and 14 (T0)",
     "an instruction that loads the SR keeps M and T0 as loaded; the 68000 reads them as 0"},
};

bool is_one_of(const std::string &family, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (family == n) return true;
    return false;
}

// Returns the SR bits to leave out of the comparison. For divisions the expected SR decides: with
// V set (0x2702) Z is masked, with V clear Z is still compared.
uint16_t masked_sr_bits(const std::string &family, const sst_test &t) {
    if (is_one_of(family, {"DIVU", "DIVS"}) && (t.final.sr & sr_v)) return sr_z;
    if (family == "CHK") return sr_z | sr_v | sr_c;
    if (is_one_of(family, {"ABCD", "SBCD", "NBCD"})) return sr_v;
    if (is_one_of(family, {"MOVEtoSR", "ANDItoSR", "ORItoSR", "EORItoSR", "RTE", "STOP"}))
        return sr_m_and_t0;
    return 0;
}

// Checks both digits: 0x39 passes, 0x3A fails on its low digit and 0xA1 on its high one.
bool valid_bcd(uint8_t b) {
    return (b & 0x0F) <= 9 && (b >> 4) <= 9;
}

// Result and carry are undefined for digits above 9, where this CPU's
// algorithm and the chip differ; on valid BCD they agree.
bool bcd_operands_valid(const std::string &family, const sst_test &t, uint16_t opcode) {
    // Register operands come from the initial state, because the instruction has already
    // overwritten its destination by the time this is called.
    const auto &s = t.initial;
    if (family == "NBCD") {
        // Mode 0 is a data register: opcode 0x4803 names D3. In other modes the operand is the
        // first byte logged.
        if (((opcode >> 3) & 7) == 0) return valid_bcd(uint8_t(s.d[opcode & 7]));
        return !bytes_read.empty() && valid_bcd(bytes_read[0]);
    }
    // Bit 3 selects the memory form, which reads two bytes. Without it the opcode names two data
    // registers: 0xC302 gives D2 from the low bits and D1 from bits 9 to 11.
    if (opcode & 0x8)
        return bytes_read.size() >= 2 && valid_bcd(bytes_read[0]) && valid_bcd(bytes_read[1]);
    return valid_bcd(uint8_t(s.d[opcode & 7])) && valid_bcd(uint8_t(s.d[(opcode >> 9) & 7]));
}

// ---- one test ----

void load_state(const sst_state &s) {
    auto &c = cpu_regs;
    for (int i = 0; i < 8; i++)
        c.r[i] = s.d[i];
    for (int i = 0; i < 7; i++)
        c.r[8 + i] = s.a[i];
    c.s = (s.sr >> 13) & 1; // first, so that unpack_sr exchanges no stack
    // r[15] holds the stack pointer of the current mode, and the other one waits in usp or isp.
    // compare_state undoes this by the S bit after the instruction.
    if (c.s) {
        c.r[15] = s.ssp;
        c.usp = s.usp;
    } else {
        c.r[15] = s.usp;
        c.isp = s.ssp;
    }
    c.sr = uint16_t(s.sr);
    unpack_sr();
    // Drops the interrupt check that unpack_sr just requested, and a SPC_STOPPED left by an
    // earlier STOP test, which would make run_test expect the wrong PC.
    spcflags.store(0);
    for (const auto &w : s.ram) {
        byte_at(w.address) = uint8_t(w.value >> 8);
        byte_at(w.address + 1) = uint8_t(w.value);
    }
}

// Zeroes just the words the test lists, before and after, so that they do not leak into the next
// test without clearing all 16 MB. It must run under the same map as the test.
void clear_test_ram(const sst_test &t) {
    for (const auto *list : {&t.initial.ram, &t.final.ram})
        for (const auto &w : *list) {
            byte_at(w.address) = 0;
            byte_at(w.address + 1) = 0;
        }
}

// Collects every mismatch instead of ending at the first; an empty list means the test passed.
struct comparison {
    std::vector<std::string> diffs;
    void field(const char *name, uint32_t got, uint32_t want) {
        if (got == want) return;
        char text[96];
        std::snprintf(text, sizeof text, "%s: got %08x, want %08x", name, got, want);
        diffs.push_back(text);
    }
};

comparison compare_state(const sst_test &t, uint16_t sr_mask, bool stopped) {
    const auto &f = t.final;
    const auto &c = cpu_regs;
    comparison cmp;
    static const char *const dnames[8] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
    static const char *const anames[7] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
    for (int i = 0; i < 8; i++)
        cmp.field(dnames[i], c.r[i], f.d[i]);
    for (int i = 0; i < 7; i++)
        cmp.field(anames[i], c.r[8 + i], f.a[i]);
    // The flags live outside c.sr while the CPU runs, so they must be packed before SR is
    // compared.
    pack_sr();
    cmp.field("USP", c.s ? c.usp : c.r[15], f.usp);
    cmp.field("SSP", c.s ? c.r[15] : c.isp, f.ssp);
    cmp.field("SR", c.sr & ~sr_mask, f.sr & ~sr_mask);
    // The chip's pc is 4 past the next instruction, but for STOP, which
    // fetches nothing more.
    cmp.field("PC", current_pc(), stopped ? f.pc : f.pc - 4);
    // An exception frame stacks the SR at the new SSP: a masked SR bit is
    // masked there too.
    const uint32_t frame_sr_address = f.ssp & 0xFFFFFF;
    for (const auto &w : f.ram) {
        const uint16_t got = uint16_t(byte_at(w.address) << 8 | byte_at(w.address + 1));
        // If CHK traps and leaves SSP at 0x7FA, the word at 0x7FA is the stacked SR and is
        // compared without Z, V and C. Other words are compared whole.
        const uint16_t mask = (w.address & 0xFFFFFF) == frame_sr_address ? sr_mask : 0;
        if ((got & ~mask) != (w.value & ~mask)) {
            char name[32];
            std::snprintf(name, sizeof name, "RAM %06x", w.address);
            // Shows the unmasked values; they differ whenever the masked ones do, so field always
            // records this mismatch.
            cmp.field(name, got, w.value);
        }
    }
    return cmp;
}

struct family_result {
    int passed = 0, failed = 0, skipped_address_error = 0, skipped_invalid_bcd = 0,
        skipped_emulator_instruction = 0;
    int skipped() const {
        return skipped_address_error + skipped_invalid_bcd + skipped_emulator_instruction;
    }
};

void run_test(const std::string &family, const sst_test &t, bool verbose, family_result &res) {
    // Left before any state is loaded, so there is nothing to clear.
    if (t.address_error) {
        res.skipped_address_error++;
        return;
    }
    load_state(t.initial);
    bytes_read.clear();
    emulator_instruction_seen = false;
    // The file's PC is 4 past the opcode, as the chip has already prefetched two words: 0x0C04
    // means the opcode is at 0x0C00.
    set_pc(t.initial.pc - 4);
    const uint32_t opcode = fetch_word();
    opcode_handlers[opcode](opcode);

    // Decided after execution, since the hook reports a hostcall only once its handler has run.
    if (emulator_instruction_seen || opcode == 0xFF0E) {
        res.skipped_emulator_instruction++;
    } else if (is_one_of(family, {"ABCD", "SBCD", "NBCD"}) &&
               !bcd_operands_valid(family, t, uint16_t(opcode))) {
        res.skipped_invalid_bcd++;
    } else {
        const bool stopped = spcflags_read() & SPC_STOPPED;
        const comparison cmp = compare_state(t, masked_sr_bits(family, t), stopped);
        if (cmp.diffs.empty()) {
            res.passed++;
        } else {
            res.failed++;
            if (verbose) {
                std::printf("FAIL %s: %s\n", family.c_str(), t.name.c_str());
                for (const auto &d : cmp.diffs)
                    std::printf("    %s\n", d.c_str());
            }
        }
    }
    clear_test_ram(t);
}

std::vector<std::string> families_in(const std::string &dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened yields an empty list, which main reports as having no test
    // files.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            const std::string suffix = ".json.bin";
            // The name must be longer than the suffix, so a bare ".json.bin" names no family;
            // "CHK.json.bin" gives "CHK".
            if (n.size() > suffix.size() &&
                n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n.substr(0, n.size() - suffix.size()));
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the report the same between runs.
    std::sort(names.begin(), names.end());
    return names;
}

void print_deviations() {
    for (const auto &d : deviations)
        std::printf("%s: %s masked: %s\n", d.families, d.field, d.behaviour);
    std::printf("hostcall 0xFF0D and hostret 0xFF0E: tests skipped: these words are the "
                "emulator's own instructions, not F-line exceptions\n");
}

// Must run before a family's first test. The flat row covers all 256 banks of 64 KB first, then
// RAM replaces the low ones; in the other order the flat row would hide it.
void map_for(const std::string &family) {
    on_low_ram = !is_one_of(family, {"ABCD", "SBCD", "NBCD"});
    mem_bank row = flat_row::row();
    if (!on_low_ram) row.read_byte = logging_read_byte;
    map_banks(row, 0, 256);
    if (on_low_ram) map_banks(ram_bank, 0, ram_size >> 16);
}

void set_up_bare_cpu() {
    flat_ram = allocate_guarded_buffer(flat_size);
    mac_ram = clear_ram();
    cpu_hooks = bare_cpu_hooks();
    // Set after the whole hook structure is assigned, which would otherwise overwrite it.
    cpu_hooks.hostcall = note_hostcall;
    build_cpu_tables();
}

} // namespace

int main(int argc, char **argv) {
    bool verbose = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "--deviations") == 0) {
            print_deviations();
            return 0;
        } else
            args.push_back(argv[i]);
    }
    if (args.empty()) {
        std::fputs("usage: sst-runner [--verbose] [--deviations] DIR [FAMILY ...]\n", stderr);
        return 2;
    }
    const std::string dir = args[0];
    std::vector<std::string> families(args.begin() + 1, args.end());
    // Families named on the command line run in the order given.
    if (families.empty()) families = families_in(dir);
    if (families.empty()) {
        std::fprintf(stderr, "No test files in %s.\n", dir.c_str());
        return 2;
    }

    set_up_bare_cpu();
    int passed = 0, failed = 0, skipped = 0;
    for (const auto &family : families) {
        std::vector<sst_test> tests;
        std::string error;
        // An unreadable file ends the whole run with status 2, before any totals are printed.
        if (!read_sst_file(dir + "/" + family + ".json.bin", tests, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        family_result res;
        map_for(family);
        for (const auto &t : tests)
            run_test(family, t, verbose, res);
        std::printf("%-12s %4d passed, %4d failed, %4d skipped (address error %d, invalid BCD %d, "
                    "emulator instruction %d)\n",
                    family.c_str(), res.passed, res.failed, res.skipped(),
                    res.skipped_address_error, res.skipped_invalid_bcd,
                    res.skipped_emulator_instruction);
        passed += res.passed;
        failed += res.failed;
        skipped += res.skipped();
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    // A run whose tests were all skipped has no failures, but must not count as success.
    if (passed == 0) {
        std::fprintf(stderr, "No test of the suite in %s ran.\n", dir.c_str());
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
