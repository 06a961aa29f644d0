// The disassembler and the state dump. The listing decodes each word with
// the interpreter's own records (opcode_info_table, mnemonic_names), so it
// shows exactly what the CPU would execute. It reads memory through peek_byte
// only: listing a device's address never changes the device, and the CPU's
// PC and fetch pointer are never touched.
#include <cstdarg>
#include <cstdio>

#include "cpu/conditions.h"
#include "cpu/newcpu.h"
#include "debugger/debugger.h"

const char *const cond_names[16] = {"T ", "F ", "HI", "LS", "CC", "CS", "NE", "EQ",
                                    "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};

namespace {

// Where the listing reads its next word; it plays the part of the fetch
// pointer while an instruction is decoded.
uint32_t list_pos;

uint32_t peek_long(uint32_t addr) {
    return uint32_t(peek_word(addr)) << 16 | peek_word(addr + 2);
}

uint16_t next_word() {
    const uint16_t w = peek_word(list_pos);
    list_pos += 2;
    return w;
}

uint32_t next_long() {
    const uint32_t l = peek_long(list_pos);
    list_pos += 4;
    return l;
}

std::string text(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char *format, ...) {
    char buffer[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// An indexed operand (d8,An,Xn) or (d8,PC,Xn), brief or full extension
// format. reg is the address register, or -1 for the PC; base is its value.
std::string indexed_operand(int reg, uint32_t base) {
    const uint16_t e = next_word();
    const int xn = (e >> 12) & 7;
    const bool x_is_a = e & 0x8000;
    const bool x_is_long = e & 0x0800;
    const int scale = (e >> 9) & 3;
    uint32_t index = cpu_regs.r[xn + (x_is_a ? 8 : 0)];
    if (!x_is_long) index = uint32_t(int32_t(int16_t(index)));
    index <<= scale;
    const char x_letter = x_is_a ? 'A' : 'D', size_letter = x_is_long ? 'L' : 'W';

    if (!(e & 0x0100)) {
        const uint32_t d = uint32_t(int32_t(int8_t(e & 0xFF)));
        const uint32_t addr = base + d + index;
        if (reg >= 0)
            return text("(A%d, %c%d.%c*%d, $%02x) == $%08x", reg, x_letter, xn, size_letter,
                        1 << scale, d, addr);
        return text("(PC, %c%d.%c*%d, $%02x) == $%08x", x_letter, xn, size_letter, 1 << scale, d,
                    addr);
    }

    std::string base_name = reg >= 0 ? text("A%d, ", reg) : "PC, ";
    if (e & 0x80) {
        base = 0;
        base_name.clear();
    }
    if (e & 0x40) index = 0;
    int32_t base_disp = 0, outer_disp = 0;
    if (((e >> 4) & 3) == 2) base_disp = int16_t(next_word());
    if (((e >> 4) & 3) == 3) base_disp = int32_t(next_long());
    if ((e & 3) == 2) outer_disp = int16_t(next_word());
    if ((e & 3) == 3) outer_disp = int32_t(next_long());
    base += uint32_t(base_disp);
    if (!(e & 4)) base += index;
    if (e & 3) base = peek_long(base);
    if (e & 4) base += index;
    const uint32_t addr = base + uint32_t(outer_disp);
    return text("(%s%c%d.%c*%d+%d)+%d == $%08x", base_name.c_str(), x_letter, xn, size_letter,
                1 << scale, base_disp, outer_disp, addr);
}

// The text of one operand and its immediate value.
std::string operand_text(int reg, int mode, int size, int32_t &value) {
    value = 0;
    const uint32_t an = cpu_regs.r[8 + (reg & 7)];
    switch (mode) {
    case Dreg: return text("D%d", reg);
    case Areg: return text("A%d", reg);
    case Aind: return text("(A%d)", reg);
    case Aipi: return text("(A%d)+", reg);
    case Apdi: return text("-(A%d)", reg);
    case Ad16: {
        const uint16_t d = next_word();
        return text("(A%d,$%04x) == $%08x", reg, d, an + uint32_t(int32_t(int16_t(d))));
    }
    case Ad8r: return indexed_operand(reg, an);
    case absw: return text("$%08x", uint32_t(int32_t(int16_t(next_word()))));
    case absl: return text("$%08x", next_long());
    case PC16: {
        const uint32_t at = list_pos;
        const uint16_t d = next_word();
        return text("(PC,$%04x) == $%08x", d, at + uint32_t(int32_t(int16_t(d))));
    }
    case PC8r: return indexed_operand(-1, list_pos);
    case Immd:
        if (size == 0) return text("#$%02x", next_word() & 0xFF);
        if (size == 1) return text("#$%04x", next_word());
        return text("#$%08x", next_long());
    case ImmByte: {
        const uint16_t w = next_word();
        value = int8_t(w & 0xFF);
        return text("#$%02x", w & 0xFF);
    }
    case ImmWord: {
        const uint16_t w = next_word();
        value = int16_t(w);
        return text("#$%04x", w);
    }
    case ImmLong: {
        const uint32_t l = next_long();
        value = int32_t(l);
        return text("#$%08x", l);
    }
    case ImmQuick: value = int8_t(reg & 0xFF); return text("#$%08x", uint32_t(value));
    default: return {};
    }
}

const char *mnemonic_text(int id) {
    for (const mnemonic_name *m = mnemonic_names; m->name[0]; m++)
        if (m->id == id) return m->name;
    return "";
}

void list_one() {
    const uint32_t at = list_pos;
    debug_printf("%08x: ", at);
    for (uint32_t k = 0; k < 5; k++)
        debug_printf("%04x ", peek_word(at + 2 * k));
    const uint16_t opcode = next_word();
    // No handler, or an emulator opcode with no record (the fetch guard).
    const bool illegal = opcode_is_illegal(opcode) || opcode_info_table[opcode].mnemonic == 0;
    const opcode_info &r = opcode_info_table[illegal ? 0x4AFC : opcode];

    std::string name = mnemonic_text(r.mnemonic);
    const size_t cc = name.find("cc");
    if (cc != std::string::npos) name.replace(cc, 2, cond_names[r.cond]);
    debug_print(name.c_str());
    static const char *const sizes[4] = {".B ", ".W ", ".L ", ""};
    debug_print(sizes[r.size]);

    int32_t value = 0;
    if (r.has_src) value = format_operand(r.src_reg, r.src_mode, r.size, nullptr);
    if (r.has_src && r.has_dst) debug_print(",");
    if (r.has_dst) value = format_operand(r.dst_reg, r.dst_mode, r.size, nullptr);
    // Branch displacements count from the word after the opcode.
    const uint32_t target = at + 2 + uint32_t(value);
    if (cc != std::string::npos)
        debug_printf(" == %08x (%s)", target, test_condition(r.cond) ? "TRUE" : "FALSE");
    else if ((opcode >> 8) == 0x61 && !illegal)
        debug_printf(" == %08x", target);

    // An A-line word calls the Macintosh trap its number names.
    if ((opcode & 0xF000) == 0xA000) {
        if (const char *trap = mac_trap_name(opcode)) debug_printf("; %s", trap);
    }
    debug_print("\n");
}

} // namespace

int32_t format_operand(int reg, int mode, int size, std::string *out) {
    int32_t value = 0;
    const std::string s = operand_text(reg, mode, size, value);
    if (out)
        *out += s;
    else
        debug_print(s.c_str());
    return value;
}

void disassemble(uint32_t address, uint32_t *next, uint32_t count) {
    list_pos = address;
    // A quit ends a long listing as it ends every loop of the 68000 thread.
    for (uint32_t i = 0; i < count && !cpu_quit; i++) {
        const uint32_t at = list_pos;
        list_one();
        if (list_pos <= at) break; // it ran past the last address
    }
    if (next) *next = list_pos;
    debug_flush();
}

void dump_state(uint32_t *next) {
    auto &c = cpu_regs;
    for (int i = 0; i < 8; i++)
        debug_printf(i % 4 == 3 ? "D%d: %08x \n" : "D%d: %08x ", i, c.r[i]);
    for (int i = 0; i < 8; i++)
        debug_printf(i % 4 == 3 ? "A%d: %08x \n" : "A%d: %08x ", i, c.r[8 + i]);
    // A7 is the active stack pointer; its shadow is refreshed so that the
    // three stack pointers below are all current.
    if (!c.s)
        c.usp = c.r[15];
    else if (c.m)
        c.msp = c.r[15];
    else
        c.isp = c.r[15];
    debug_printf("USP=%08x ISP=%08x MSP=%08x VBR=%08x\n", c.usp, c.isp, c.msp, c.vbr);
    debug_printf("T=%d%d S=%d M=%d X=%d N=%d Z=%d V=%d C=%d IMASK=%d\n", c.t1, c.t0, c.s, c.m,
                 flag_x, int(flag_n), int(flag_z), flag_v, flag_c, c.intmask);
    for (int i = 0; i < 8; i++)
        debug_printf(i % 4 == 3 ? "FP%d: %g \n" : "FP%d: %g ", i, c.fp[i]);
    debug_printf("N=%d Z=%d I=%d NAN=%d\n", (c.fpsr >> 27) & 1, (c.fpsr >> 26) & 1,
                 (c.fpsr >> 25) & 1, (c.fpsr >> 24) & 1);
    disassemble(current_pc(), next, 1);
    if (next) debug_printf("next PC: %08x\n", *next);
    debug_flush();
}
