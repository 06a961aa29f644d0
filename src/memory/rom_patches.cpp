// The byte writes that adapt the one supported 512 KB ROM: code that would
// drive the VIA, the ADB transceiver, the clock chip and parameter RAM is
// removed or replaced by hostcall instructions (0xFF0D, selector), and the
// two disk drivers are written over ROM space. Offsets are into the image,
// which the CPU sees at 0x400000. The list holds for this ROM version only.
#include <array>
#include <cstddef>
#include <cstring>
#include <span>

#include "memory/guest_abi.h"
#include "memory/memory.h"
#include "platform/options.h"

namespace {

template <uint8_t... B> constexpr std::array<uint8_t, sizeof...(B)> bytes{B...};

template <size_t N, size_t M>
constexpr std::array<uint8_t, N + M> concat(const std::array<uint8_t, N> &a,
                                            const std::array<uint8_t, M> &b) {
    std::array<uint8_t, N + M> out{};
    for (size_t i = 0; i < N; i++)
        out[i] = a[i];
    for (size_t i = 0; i < M; i++)
        out[N + i] = b[i];
    return out;
}

// Runs the ADB completion routine of the block that A0 points to (data
// buffer, completion routine, its data), with the ADB base in A3 as the ROM's
// own callers pass it; D0 tells whether there was a routine to run.
constexpr auto adb_completion_caller = std::to_array<uint8_t>({
    0x48, 0xE7, 0x70, 0xF0, // MOVEM.L D1-D3/A0-A3,-(SP)
    0x26, 0x48,             // MOVEA.L A0,A3
    0x4A, 0xAB, 0x00, 0x04, // TST.L 4(A3)
    0x67, 0x00, 0x00, 0x18, // BEQ.W no routine
    0x20, 0x53,             // MOVEA.L (A3),A0
    0x22, 0x6B, 0x00, 0x04, // MOVEA.L 4(A3),A1
    0x24, 0x6B, 0x00, 0x08, // MOVEA.L 8(A3),A2
    0x26, 0x78, 0x0C, 0xF8, // MOVEA.L $0CF8.W,A3
    0x4E, 0x91,             // JSR (A1)
    0x70, 0x00,             // MOVEQ #0,D0
    0x60, 0x00, 0x00, 0x04, // BRA.W done
    0x70, 0xFF,             // no routine: MOVEQ #-1,D0
    0x4C, 0xDF, 0x0F, 0x0E, // done: MOVEM.L (SP)+,D1-D3/A0-A3
    0x4E, 0x75,             // RTS
});
static_assert(adb_completion_caller.size() == 44);

constexpr auto adb_op_stub = concat(hostcall_bytes<HC_ADB_OP>, adb_completion_caller);

// A 'DRVR' image whose Open, Prime, Control and Status run four consecutive
// host calls between saving and restoring A0/A1 (the Device Manager's
// parameter block and control entry). Control code 1 (KillIO) returns at
// once; the others end in the common completion, which for an immediate call
// stores the result in the block and otherwise hands it to IODone (the long
// at 0x8FC). Close fails: the drivers stay open. The name and the selectors
// are left zero here and filled in by driver_stub.
constexpr auto driver_template = std::to_array<uint8_t>({
    0x6F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // flags, delay, event mask, menu
    0x00, 0x18, 0x00, 0x26, 0x00, 0x34, 0x00, 0x4A, // Open, Prime, Control, Status
    0x00, 0x7A,                                     // Close
    0x05, 0,    0,    0,    0,    0,                // name
    0x48, 0xE7, 0x00, 0xC0,                         // 0x18 Open: MOVEM.L A0-A1,-(SP)
    0xFF, 0x0D, 0x00, 0,                            //   hostcall open
    0x4C, 0xDF, 0x03, 0x00,                         //   MOVEM.L (SP)+,A0-A1
    0x4E, 0x75,                                     //   RTS
    0x48, 0xE7, 0x00, 0xC0,                         // 0x26 Prime: MOVEM.L A0-A1,-(SP)
    0xFF, 0x0D, 0x00, 0,                            //   hostcall prime
    0x4C, 0xDF, 0x03, 0x00,                         //   MOVEM.L (SP)+,A0-A1
    0x60, 0x22,                                     //   BRA.S completion
    0x48, 0xE7, 0x00, 0xC0,                         // 0x34 Control: MOVEM.L A0-A1,-(SP)
    0xFF, 0x0D, 0x00, 0,                            //   hostcall control
    0x4C, 0xDF, 0x03, 0x00,                         //   MOVEM.L (SP)+,A0-A1
    0x0C, 0x68, 0x00, 0x01, 0x00, 0x1A,             //   CMPI.W #1,26(A0)
    0x66, 0x0E,                                     //   BNE.S completion
    0x4E, 0x75,                                     //   RTS
    0x48, 0xE7, 0x00, 0xC0,                         // 0x4A Status: MOVEM.L A0-A1,-(SP)
    0xFF, 0x0D, 0x00, 0,                            //   hostcall status
    0x4C, 0xDF, 0x03, 0x00,                         //   MOVEM.L (SP)+,A0-A1
    0x32, 0x28, 0x00, 0x06,                         // 0x56 completion: MOVE.W 6(A0),D1
    0x08, 0x01, 0x00, 0x09,                         //   BTST #9,D1
    0x67, 0x0C,                                     //   BEQ.S queued
    0x4A, 0x40,                                     //   TST.W D0
    0x6F, 0x02,                                     //   BLE.S store
    0x42, 0x40,                                     //   CLR.W D0
    0x31, 0x40, 0x00, 0x10,                         //   store: MOVE.W D0,16(A0)
    0x4E, 0x75,                                     //   RTS
    0x4A, 0x40,                                     // 0x6C queued: TST.W D0
    0x6F, 0x04,                                     //   BLE.S iodone
    0x42, 0x40,                                     //   CLR.W D0
    0x4E, 0x75,                                     //   RTS
    0x2F, 0x38, 0x08, 0xFC,                         // 0x74 iodone: MOVE.L $08FC.W,-(SP)
    0x4E, 0x75,                                     //   RTS
    0x70, 0xE8,                                     // 0x7A Close: MOVEQ #-24,D0
    0x4E, 0x75,                                     //   RTS
});
static_assert(driver_template.size() == 126);

// The low bytes of the selector words of Open, Prime, Control and Status.
constexpr size_t driver_selector_offsets[] = {0x1F, 0x2D, 0x3B, 0x51};

// The driver named `name` (5 characters) serving selectors first .. first+3.
constexpr std::array<uint8_t, 126> driver_stub(const char (&name)[6], host_call first) {
    auto d = driver_template;
    for (size_t i = 0; i < 5; i++)
        d[GUEST_DRIVER_NAME_OFFSET + 1 + i] = uint8_t(name[i]);
    for (size_t i = 0; i < 4; i++)
        d[driver_selector_offsets[i]] = uint8_t(first + i);
    return d;
}

constexpr auto sony_drvr_stub = driver_stub(".Sony", HC_SONY_OPEN);
constexpr auto file_drvr_stub = driver_stub(".File", HC_FILE_OPEN);
static_assert(HC_SONY_STATUS == HC_SONY_OPEN + 3 && HC_FILE_STATUS == HC_FILE_OPEN + 3,
              "a driver's four selectors follow each other: open, prime, control, status");

// hostcall selector; MOVEQ #0,D0; RTS: a clock chip routine that reports no
// error.
template <host_call selector>
constexpr auto clock_chip_routine = concat(hostcall_bytes<selector>, bytes<0x70, 0x00, 0x4E, 0x75>);

// hostcall 8; RTS.
constexpr auto resource_hook_routine = concat(hostcall_bytes<HC_RESOURCE_HOOK>, bytes<0x4E, 0x75>);

struct rom_patch {
    uint32_t offset;
    std::span<const uint8_t> bytes;
    bool edisk_only; // applied only when booting from the ROM disk
};

// In the order they are written; no two overlap.
constexpr rom_patch rom_patch_list[] = {
    {0x1C40, bytes<0x60, 0x1E>, false},             // BRA.S to 0x1C60
    {0x1C6C, bytes<0x7C, 0x00>, false},             // MOVEQ #0,D6
    {0x0050, bytes<0x4E, 0x71, 0x4E, 0x71>, false}, // NOP; NOP
    {0x006A, bytes<0x4E, 0x71, 0x4E, 0x71>, false}, // NOP; NOP
    {0x3364, bytes<0x4E, 0x71>, false},             // NOP
    {0x011E, bytes<0x4E, 0x71, 0x4E, 0x71>, false}, // NOP; NOP
    {0x0D5A, bytes<0x60, 0x1E>, false},             // BRA.S to 0x0D7A
    {0x3F83C, bytes<0x4E, 0x71>, true},             // NOP: boot .EDisk
    {ROM_TICK_WORK_OFFSET, hostcall_bytes<HC_TICK>, false},
    {ROM_ADB_OP_STUB_OFFSET, adb_op_stub, false},
    {ROM_READ_PARAM_OFFSET, clock_chip_routine<HC_READ_PARAM>, false},
    {ROM_WRITE_PARAM_OFFSET, clock_chip_routine<HC_WRITE_PARAM>, false},
    {ROM_READ_XPRAM_OFFSET, clock_chip_routine<HC_READ_XPRAM>, false},
    {ROM_WRITE_XPRAM_OFFSET, clock_chip_routine<HC_WRITE_XPRAM>, false},
    {ROM_READ_CLOCK_OFFSET, clock_chip_routine<HC_READ_CLOCK>, false},
    {ROM_WRITE_CLOCK_OFFSET, clock_chip_routine<HC_WRITE_CLOCK>, false},
    {ROM_RESOURCE_HOOK_OFFSET, resource_hook_routine, false},
    {0x18E32, bytes<0x42, 0x38, 0x08, 0xCD, 0x4E, 0x75>, false}, // CLR.B $08CD.W; RTS
    {ROM_SONY_DRIVER_OFFSET, sony_drvr_stub, false},
    {ROM_FILE_DRIVER_OFFSET, file_drvr_stub, false},
    {ROM_INSTALL_DRIVERS_OFFSET, hostcall_bytes<HC_INSTALL_DRIVERS>, false},
};

constexpr bool patches_fit_and_stay_apart() {
    for (const auto &p : rom_patch_list) {
        if (p.offset + p.bytes.size() > rom_size) return false;
        for (const auto &q : rom_patch_list) {
            if (&p == &q) continue;
            if (p.offset < q.offset + q.bytes.size() && q.offset < p.offset + p.bytes.size())
                return false;
        }
    }
    return true;
}
static_assert(patches_fit_and_stay_apart());

} // namespace

void patch_rom(uint8_t *rom) {
    for (const auto &p : rom_patch_list) {
        if (p.edisk_only && !boot_edisk) continue;
        std::memcpy(rom + p.offset, p.bytes.data(), p.bytes.size());
    }
}
