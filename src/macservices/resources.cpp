// Two services that plug the emulator into the Macintosh's start-up:
// resource_hook (hostcall 8) edits two pieces of system patch code as they
// are loaded, so that they neither wait on the VIA's ADB state bits nor
// drive the ADB transceiver themselves; install_drivers (hostcall 9) adds
// the ".File" disk-image driver beside the one the ROM opens.
#include "cpu/newcpu.h"
#include "macservices/macservices.h"
#include "memory/memory.h"

namespace {

constexpr uint16_t nop_word = 0x4E71;
constexpr uint16_t jmp_absolute_long = 0x4EF9;
constexpr uint32_t adb_op_stub_address = GUEST_ADB_OP_STUB_ADDRESS;

// Low memory: the Resource Manager routine the patched ROM code calls, and
// the unit table.
constexpr uint32_t resource_routine_vector = 0x7F0;
constexpr uint32_t unit_table_vector = LM_UNIT_TABLE;

// The unit table's entry -refnum - 1 holds the driver's device control entry.
constexpr uint32_t file_driver_unit_offset = 4 * uint32_t(-GUEST_FILE_REFNUM - 1);
constexpr uint32_t file_driver_refnum = uint32_t(GUEST_FILE_REFNUM);
constexpr uint16_t file_driver_flags = 0x6F00;

constexpr uint16_t trap_open = 0xA000;
constexpr uint16_t trap_hlock = 0xA029;
constexpr uint16_t trap_drvr_install = 0xA43D;

// MOVEA.L $01D4.W,A1; MOVE.B (A1),D0; ANDI.B #$30,D0: a test of the VIA's
// ADB state bits. The instruction 14 bytes from its start waits on them.
bool via_adb_test_at(uint32_t p) {
    return read_long(p) == 0x227801D4 && read_long(p + 4) == 0x10110200 &&
           read_word(p + 8) == 0x0030;
}

// The data address of a resource handle, or 0 when either is missing.
uint32_t resource_data(uint32_t handle) {
    return handle == 0 ? 0 : read_long(handle);
}

// 'ptch' 34: every VIA test loses its wait, and every MOVE.L D0,$05F0.W
// becomes two NOPs, at any even offset. The block's length comes from the
// 24-bit size field of the memory manager's block header in front of it.
void patch_ptch_34(uint32_t p) {
    const uint32_t words = (read_long(p - 8) & 0xFFFFFF) / 2;
    uint32_t q = p;
    for (uint32_t i = 0; i < words; i++, q += 2) {
        if (via_adb_test_at(q)) write_word(q + 14, nop_word);
        if (read_long(q) == 0x21C005F0) {
            write_word(q, nop_word);
            write_word(q + 2, nop_word);
        }
    }
}

// 'lpch' 6: one VIA test at a fixed place, and the ADB operation routine
// (MOVEM.L D3/A2-A3,-(SP); MOVEA.L $0CF8.W,A3 ...) that becomes a jump to
// the emulator's own.
void patch_lpch_6(uint32_t p) {
    if (via_adb_test_at(p + 0x7E)) write_word(p + 0x8C, nop_word);
    if (read_long(p + 0x2C) == 0x48E71030 && read_long(p + 0x30) == 0x26780CF8) {
        write_word(p + 0x2C, jmp_absolute_long);
        write_long(p + 0x2E, adb_op_stub_address);
    }
}

} // namespace

void resource_hook() {
    // Both are read before the routine runs, which may change them.
    const uint32_t type = dreg(3);
    const uint16_t id = uint16_t(read_word(areg(2)));
    call_68k(read_long(resource_routine_vector));
    if (type == resource_type_ptch && id == 34) {
        if (const uint32_t p = resource_data(areg(0))) patch_ptch_34(p);
    } else if (type == resource_type_lpch && id == 6) {
        if (const uint32_t p = resource_data(areg(0))) patch_lpch_6(p);
    }
}

void install_drivers() {
    const uint32_t param_block = areg(0);
    write_long(param_block + 18, areg(1)); // the name to open
    call_68k_trap(trap_open);

    areg(0) = file_driver_address;
    dreg(0) = file_driver_refnum;
    call_68k_trap(trap_drvr_install);

    // The driver's device control entry is a relocatable block: locked, so
    // that the stub's pointer into it stays valid.
    const uint32_t entry_slot = read_long(unit_table_vector) + file_driver_unit_offset;
    areg(0) = read_long(entry_slot);
    call_68k_trap(trap_hlock);
    const uint32_t dce = read_long(read_long(entry_slot));
    write_long(dce, file_driver_address);
    write_word(dce + 4, file_driver_flags);

    areg(0) = param_block;
    write_long(param_block + 18, file_driver_name);
}
