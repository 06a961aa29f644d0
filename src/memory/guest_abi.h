/* The interface between the patched ROM and the emulator, as 68000 code
   sees it: the two emulator instructions and the host-call selectors, the
   places in the ROM where the patches put host calls and driver images,
   the drivers' reference numbers and drive numbers, and the low-memory
   globals that both sides read or write. Plain C and C++ as well as 68000
   assembly: the ROM patches, the drivers, the services and our own ROM
   programs read these values from here. */
#ifndef KESTROVA_GUEST_ABI_H
#define KESTROVA_GUEST_ABI_H

/* The assembler reads no C suffix on a number. */
#ifdef __ASSEMBLER__
#define GUEST_UNSIGNED(n) n
#else
#define GUEST_UNSIGNED(n) n##u
#endif

/* ---- the emulator's instructions: two words of line F ---- */

/* hostcall: the word, then a selector word; runs the selector's service. */
#define GUEST_HOSTCALL_OPCODE GUEST_UNSIGNED(0xFF0D)
/* hostret: ends a call from native code into 68000 code. */
#define GUEST_HOSTRET_OPCODE GUEST_UNSIGNED(0xFF0E)

/* The host-call selectors, in order: X(name, selector). Each name becomes
   HC_name; the services are numbered without a gap, so that a selector
   above the last one is one no service has. */
#define GUEST_HOST_CALLS(X)                                                                        \
    X(TICK, 0)                                                                                     \
    X(ADB_OP, 1)                                                                                   \
    X(READ_PARAM, 2)                                                                               \
    X(WRITE_PARAM, 3)                                                                              \
    X(READ_XPRAM, 4)                                                                               \
    X(WRITE_XPRAM, 5)                                                                              \
    X(READ_CLOCK, 6)                                                                               \
    X(WRITE_CLOCK, 7)                                                                              \
    X(RESOURCE_HOOK, 8)                                                                            \
    X(INSTALL_DRIVERS, 9)                                                                          \
    X(SONY_OPEN, 10)                                                                               \
    X(SONY_PRIME, 11)                                                                              \
    X(SONY_CONTROL, 12)                                                                            \
    X(SONY_STATUS, 13)                                                                             \
    X(FILE_OPEN, 14)                                                                               \
    X(FILE_PRIME, 15)                                                                              \
    X(FILE_CONTROL, 16)                                                                            \
    X(FILE_STATUS, 17)                                                                             \
    X(BREAKPOINT, 18)

#ifdef __ASSEMBLER__
#define GUEST_HOST_CALL_EQU(name, n) .equ HC_##name, n;
GUEST_HOST_CALLS(GUEST_HOST_CALL_EQU)
#undef GUEST_HOST_CALL_EQU
#else
#define GUEST_HOST_CALL_ENUM(name, n) HC_##name = n,
#ifdef __cplusplus
enum host_call : unsigned short { GUEST_HOST_CALLS(GUEST_HOST_CALL_ENUM) };
#else
enum host_call { GUEST_HOST_CALLS(GUEST_HOST_CALL_ENUM) };
#endif
#undef GUEST_HOST_CALL_ENUM
#endif

/* ---- the ROM: where the patches put host calls and drivers ---- */

/* The ROM's image is mapped at 0x400000: ROM offset x is address
   GUEST_ROM_BASE + x. */
#define GUEST_ROM_BASE GUEST_UNSIGNED(0x400000)

#define ROM_INSTALL_DRIVERS_OFFSET GUEST_UNSIGNED(0x078A) /* HC_INSTALL_DRIVERS */
#define ROM_TICK_WORK_OFFSET GUEST_UNSIGNED(0x2BE4)       /* HC_TICK */
/* The point in the ROM's A-line trap dispatcher, behind its frame, where
   native code enters with a frame of its own (call_68k_trap). */
#define ROM_TRAP_DISPATCH_OFFSET GUEST_UNSIGNED(0x2CE6)
/* The ADB operation routine: HC_ADB_OP and the completion caller. */
#define ROM_ADB_OP_STUB_OFFSET GUEST_UNSIGNED(0x3880)
#define ROM_READ_PARAM_OFFSET GUEST_UNSIGNED(0xA0D4)
#define ROM_READ_CLOCK_OFFSET GUEST_UNSIGNED(0xA190)
#define ROM_WRITE_CLOCK_OFFSET GUEST_UNSIGNED(0xA1C6)
#define ROM_WRITE_PARAM_OFFSET GUEST_UNSIGNED(0xA20C)
#define ROM_READ_XPRAM_OFFSET GUEST_UNSIGNED(0xA262)
#define ROM_WRITE_XPRAM_OFFSET GUEST_UNSIGNED(0xA26C)
#define ROM_RESOURCE_HOOK_OFFSET GUEST_UNSIGNED(0xE740)
/* The two 'DRVR' images; the name, a Pascal string, lies 18 bytes in. */
#define ROM_SONY_DRIVER_OFFSET GUEST_UNSIGNED(0x34680)
#define ROM_FILE_DRIVER_OFFSET GUEST_UNSIGNED(0x34780)
#define GUEST_DRIVER_NAME_OFFSET 18

#define GUEST_TRAP_DISPATCH_ADDRESS (GUEST_ROM_BASE + ROM_TRAP_DISPATCH_OFFSET)
#define GUEST_ADB_OP_STUB_ADDRESS (GUEST_ROM_BASE + ROM_ADB_OP_STUB_OFFSET)
#define GUEST_SONY_DRIVER_ADDRESS (GUEST_ROM_BASE + ROM_SONY_DRIVER_OFFSET)
#define GUEST_FILE_DRIVER_ADDRESS (GUEST_ROM_BASE + ROM_FILE_DRIVER_OFFSET)

/* ---- the scratch area at 0x600000 ---- */

/* Its first word holds hostret: where calls from native code return to. */
#define GUEST_HOSTRET_ADDRESS GUEST_UNSIGNED(0x600000)
/* The ADB reply that the tick work and ADB hand to the Macintosh. */
#define GUEST_ADB_REPLY_ADDRESS GUEST_UNSIGNED(0x600002)

/* ---- the disk drivers ---- */

/* Reference numbers (unit table entry -refnum - 1) and drive numbers. */
#define GUEST_SONY_REFNUM (-5)
#define GUEST_FILE_REFNUM (-63)
#define GUEST_SONY_FIRST_DRIVE 1
#define GUEST_FILE_FIRST_DRIVE 3

/* ---- Macintosh low-memory globals that both sides use ---- */

#define LM_UNIT_TABLE 0x11C /* long: the unit table */
#define LM_TICKS 0x16A      /* long: 60 Hz tick counter */
#define LM_MOUSE_V 0x830    /* word */
#define LM_MOUSE_H 0x832    /* word */
#define LM_CURSOR 0x844     /* cursor record: image, mask, hot spot */
#define LM_IODONE 0x8FC     /* long: the I/O completion routine */
#define LM_ADB_BASE 0xCF8   /* long: the ADB device table */
#define LM_WARM_START 0xCFC /* long: 'WLSC' once the system runs */
#define GUEST_WARM_START_MARKER GUEST_UNSIGNED(0x574C5343) /* 'WLSC' */

#ifdef __cplusplus
#include <array>
#include <cstdint>
#include <iterator>

// The four bytes of `hostcall selector`, as the ROM patches write them.
template <host_call selector>
constexpr std::array<uint8_t, 4> hostcall_bytes{
    uint8_t(GUEST_HOSTCALL_OPCODE >> 8), uint8_t(GUEST_HOSTCALL_OPCODE & 0xFF),
    uint8_t(unsigned(selector) >> 8), uint8_t(unsigned(selector) & 0xFF)};

namespace guest_abi_detail {
#define GUEST_HOST_CALL_VALUE(name, n) n,
constexpr unsigned host_call_values[] = {GUEST_HOST_CALLS(GUEST_HOST_CALL_VALUE)};
#undef GUEST_HOST_CALL_VALUE
constexpr bool numbered_without_a_gap() {
    for (unsigned i = 0; i < std::size(host_call_values); i++)
        if (host_call_values[i] != i) return false;
    return true;
}
static_assert(numbered_without_a_gap(), "host-call selectors are 0, 1, 2 ... in list order");
} // namespace guest_abi_detail

// The last selector that has a service.
constexpr host_call last_host_call = host_call(std::size(guest_abi_detail::host_call_values) - 1);
#endif

#endif
