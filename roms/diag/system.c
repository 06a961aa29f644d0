/* A small Macintosh system of the diagnostics ROM's own: the OS traps that
   the emulator's services and this program call (memory, the Device
   Manager's driver installation and Open, the drive queue, events,
   BlockMove), driver calls, the periodic driver work and reading a disk's
   master directory block. The records are the Macintosh's own layouts,
   addressed by byte offsets. */
#include "diag.h"

/* Result codes. */
#define NO_ERR 0
#define MEM_FULL_ERR (-108)
#define FILE_NOT_FOUND (-43)
#define UNIT_ERR (-21)

/* Device control entry (40 bytes). */
#define DCE_DRIVER 0
#define DCE_FLAGS 4
#define DCE_POSITION 16
#define DCE_REFNUM 24
#define DCE_SIZE 40
#define DCE_OPENED 0x0020
#define DCE_NEEDS_TIME 0x2000

/* Driver header: flags, then the offsets of its routines from 8 on, then
   the name at 18. */
#define DRVR_OPEN 0
#define DRVR_PRIME 1
#define DRVR_CONTROL 2
#define DRVR_STATUS 3
#define DRVR_NAME 18

/* I/O parameter block. */
#define PB_TRAP 6
#define PB_RESULT 16
#define PB_NAME 18
#define PB_DRIVE 22
#define PB_REFNUM 24
#define PB_CODE 26
#define PB_PARAM 28
#define PB_BUFFER 32
#define PB_COUNT 36
#define PB_SIZE 64

/* Trap words with the immediate bit (0x200): the driver stores its result
   in the block and returns at once. A read goes through IODone instead. */
#define TRAP_READ 0xA002
#define TRAP_WRITE 0xA003
#define TRAP_CONTROL_IMMEDIATE 0xA204
#define TRAP_STATUS_IMMEDIATE 0xA205

#define UNIT_COUNT 64
#define SONY_ADDRESS GUEST_SONY_DRIVER_ADDRESS
#define SONY_UNIT (-GUEST_SONY_REFNUM - 1)

/* Drive queue element, and the header's head and tail. */
#define DQ_LINK 0
#define DQ_TYPE 4
#define DQ_DRIVE 6
#define DQ_REFNUM 8
#define DQ_SIZE_LOW 12
#define DQ_SIZE_HIGH 14
#define DQ_HEAD (LM_DRIVE_QUEUE + 2)
#define DQ_TAIL (LM_DRIVE_QUEUE + 6)

/* ---- memory: a system heap that only grows ---- */

static uint32_t heap_words[16384];
static uint32_t heap_used; /* in bytes */

static uint32_t new_ptr(uint32_t size) {
    const uint32_t rounded = (size + 3) & ~3u;
    if (rounded < size || rounded > sizeof heap_words - heap_used) return 0;
    uint8_t *p = (uint8_t *)heap_words + heap_used;
    heap_used += rounded;
    memset(p, 0, rounded);
    return (uint32_t)(uintptr_t)p;
}

/* A handle: a master pointer to the block. Bit 31 of the master pointer
   is the lock bit, as in the 24-bit Memory Manager. */
static uint32_t new_handle(uint32_t size) {
    const uint32_t master = new_ptr(4);
    const uint32_t block = master ? new_ptr(size) : 0;
    if (!block) return 0;
    MEM32(master) = block;
    return master;
}

static uint32_t deref(uint32_t handle) {
    return handle ? MEM32(handle) & 0x00FFFFFF : 0;
}

/* ---- the Device Manager ---- */

static uint32_t unit_table_entry(int unit) {
    return MEM32(MEM32(LM_UNIT_TABLE) + 4 * (uint32_t)unit);
}

static uint32_t install_driver(uint32_t driver, int16_t refnum) {
    const int unit = ~refnum;
    if (unit < 0 || unit >= UNIT_COUNT) return 0;
    const uint32_t h = new_handle(DCE_SIZE);
    if (!h) return 0;
    const uint32_t dce = deref(h);
    MEM32(dce + DCE_DRIVER) = driver;
    MEM16(dce + DCE_FLAGS) = MEM16(driver) & (uint16_t)~DCE_OPENED;
    MEM16(dce + DCE_REFNUM) = (uint16_t)refnum;
    MEM32(MEM32(LM_UNIT_TABLE) + 4 * (uint32_t)unit) = h;
    return h;
}

static int same_name(uint32_t a, uint32_t b) {
    const uint8_t n = MEM8(a);
    if (n != MEM8(b)) return 0;
    for (uint32_t i = 1; i <= n; i++) {
        uint8_t x = MEM8(a + i), y = MEM8(b + i);
        if (x >= 'a' && x <= 'z') x = (uint8_t)(x - 32);
        if (y >= 'a' && y <= 'z') y = (uint8_t)(y - 32);
        if (x != y) return 0;
    }
    return 1;
}

static uint32_t find_driver(uint32_t name) {
    for (int unit = 0; unit < UNIT_COUNT; unit++) {
        const uint32_t dce = deref(unit_table_entry(unit));
        if (dce && same_name(MEM32(dce + DCE_DRIVER) + DRVR_NAME, name)) return dce;
    }
    return 0;
}

static int32_t call_driver(uint32_t dce, int routine, uint32_t pb) {
    const uint32_t driver = MEM32(dce + DCE_DRIVER);
    struct rom_regs r = {0, pb, dce};
    call_rom(driver + MEM16(driver + 8 + 2 * routine), &r);
    return (int32_t)r.d0;
}

static const uint8_t sony_name[] = "\005.Sony";

/* Open: a driver already in the unit table, or the ROM's disk driver,
   which is installed on its first Open as a Macintosh ROM installs it. */
static int32_t open_driver(uint32_t pb) {
    const uint32_t name = MEM32(pb + PB_NAME);
    uint32_t dce = find_driver(name);
    if (!dce && same_name(name, (uint32_t)(uintptr_t)sony_name))
        dce = deref(install_driver(SONY_ADDRESS, (int16_t)~SONY_UNIT));
    if (!dce) return FILE_NOT_FOUND;
    MEM16(pb + PB_REFNUM) = MEM16(dce + DCE_REFNUM);
    if (MEM16(dce + DCE_FLAGS) & DCE_OPENED) return NO_ERR;
    const int32_t result = call_driver(dce, DRVR_OPEN, pb);
    MEM16(pb + PB_RESULT) = (uint16_t)result;
    if (result == NO_ERR) MEM16(dce + DCE_FLAGS) |= DCE_OPENED;
    return result;
}

/* ---- drives and events ---- */

static void add_drive(uint32_t element, uint32_t number_and_refnum) {
    MEM16(element + DQ_DRIVE) = (uint16_t)(number_and_refnum >> 16);
    MEM16(element + DQ_REFNUM) = (uint16_t)number_and_refnum;
    MEM32(element + DQ_LINK) = 0;
    if (MEM32(DQ_HEAD) == 0)
        MEM32(DQ_HEAD) = element;
    else
        MEM32(MEM32(DQ_TAIL) + DQ_LINK) = element;
    MEM32(DQ_TAIL) = element;
}

#define EVENT_SLOTS 16
static volatile uint16_t event_what[EVENT_SLOTS];
static volatile uint32_t event_message[EVENT_SLOTS];
static volatile uint8_t event_in, event_out;

static int32_t post_event(uint16_t what, uint32_t message) {
    const uint8_t next = (uint8_t)((event_in + 1) % EVENT_SLOTS);
    if (next == event_out) return 1; /* evtNotEnb: the queue is full */
    event_what[event_in] = what;
    event_message[event_in] = message;
    event_in = next;
    return NO_ERR;
}

int next_event(uint16_t *what, uint32_t *message) {
    if (event_out == event_in) return 0;
    *what = event_what[event_out];
    *message = event_message[event_out];
    event_out = (uint8_t)((event_out + 1) % EVENT_SLOTS);
    return 1;
}

/* ---- the trap dispatcher's C side (low.S), interrupts masked ---- */

void os_trap(uint32_t trap, struct trap_regs *r) {
    switch (trap & 0xFF) {
    case 0x00: r->d0 = (uint32_t)open_driver(r->a0); break; /* Open */
    case 0x1E:                                              /* NewPtr */
        r->a0 = new_ptr(r->d0);
        r->d0 = r->a0 ? NO_ERR : (uint32_t)MEM_FULL_ERR;
        break;
    case 0x22: /* NewHandle */
        r->a0 = new_handle(r->d0);
        r->d0 = r->a0 ? NO_ERR : (uint32_t)MEM_FULL_ERR;
        break;
    case 0x29: /* HLock */
        if (r->a0) MEM32(r->a0) |= 0x80000000u;
        r->d0 = NO_ERR;
        break;
    case 0x2E: /* BlockMove */
        memmove((void *)(uintptr_t)r->a1, (const void *)(uintptr_t)r->a0, r->d0);
        r->d0 = NO_ERR;
        break;
    case 0x2F: r->d0 = (uint32_t)post_event((uint16_t)r->a0, r->d0); break; /* PostEvent */
    case 0x3D:                                                              /* DrvrInstall */
        r->d0 = install_driver(r->a0, (int16_t)r->d0) ? NO_ERR : (uint32_t)UNIT_ERR;
        break;
    case 0x4E: /* AddDrive */
        add_drive(r->a0, r->d0);
        r->d0 = NO_ERR;
        break;
    default: r->d0 = (uint32_t)-1; break; /* not a trap of this system */
    }
}

/* ---- start-up ---- */

void init_system(void) {
    const uint32_t table = new_ptr(4 * UNIT_COUNT);
    MEM32(LM_UNIT_TABLE) = table;
    MEM16(LM_UNIT_COUNT) = UNIT_COUNT;
    MEM16(LM_DRIVE_QUEUE) = 0;
    MEM32(DQ_HEAD) = 0;
    MEM32(DQ_TAIL) = 0;
    MEM32(LM_IODONE) = (uint32_t)(uintptr_t)io_done;
}

static uint8_t open_block[PB_SIZE];

void open_disk_drivers(void) {
    memset(open_block, 0, sizeof open_block);
    struct rom_regs r = {0, (uint32_t)(uintptr_t)open_block, (uint32_t)(uintptr_t)sony_name};
    call_rom((uint32_t)(uintptr_t)rom_install_drivers, &r);
}

void system_task(void) {
    static uint8_t pb[PB_SIZE];
    for (int unit = 0; unit < UNIT_COUNT; unit++) {
        const uint32_t dce = deref(unit_table_entry(unit));
        if (!dce) continue;
        const uint16_t flags = MEM16(dce + DCE_FLAGS);
        if (!(flags & DCE_OPENED) || !(flags & DCE_NEEDS_TIME)) continue;
        memset(pb, 0, sizeof pb);
        MEM16((uint32_t)(uintptr_t)pb + PB_TRAP) = TRAP_CONTROL_IMMEDIATE;
        MEM16((uint32_t)(uintptr_t)pb + PB_REFNUM) = MEM16(dce + DCE_REFNUM);
        MEM16((uint32_t)(uintptr_t)pb + PB_CODE) = 65; /* accRun */
        call_driver(dce, DRVR_CONTROL, (uint32_t)(uintptr_t)pb);
    }
}

/* ---- drives ---- */

int list_drives(struct drive_info *out, int max) {
    int n = 0;
    for (uint32_t e = MEM32(DQ_HEAD); e && n < max; e = MEM32(e + DQ_LINK)) {
        memset(&out[n], 0, sizeof out[n]);
        out[n].number = MEM16(e + DQ_DRIVE);
        out[n].refnum = (int16_t)MEM16(e + DQ_REFNUM);
        n++;
    }
    return n;
}

static uint32_t drive_dce(int16_t refnum) {
    const int unit = ~refnum;
    return unit >= 0 && unit < UNIT_COUNT ? deref(unit_table_entry(unit)) : 0;
}

static uint8_t mount_pb[PB_SIZE];
static uint8_t mdb[512];
static uint32_t format_list[2];

static uint32_t request(uint16_t trap, uint16_t drive, int16_t refnum, uint16_t code) {
    const uint32_t pb = (uint32_t)(uintptr_t)mount_pb;
    memset(mount_pb, 0, sizeof mount_pb);
    MEM16(pb + PB_TRAP) = trap;
    MEM16(pb + PB_DRIVE) = drive;
    MEM16(pb + PB_REFNUM) = (uint16_t)refnum;
    MEM16(pb + PB_CODE) = code;
    return pb;
}

/* Status 8 (drive status) and 6 (format list). */
void drive_status(uint16_t d, struct drive_info *info) {
    const uint32_t dce = drive_dce(info->refnum);
    if (!dce) return;
    uint32_t pb = request(TRAP_STATUS_IMMEDIATE, d, info->refnum, 8);
    if (call_driver(dce, DRVR_STATUS, pb) == NO_ERR) {
        info->locked = (MEM8(pb + PB_PARAM + 2) & 0x80) != 0;
        info->present = MEM8(pb + PB_PARAM + 3) != 0;
    }
    pb = request(TRAP_STATUS_IMMEDIATE, d, info->refnum, 6);
    MEM16(pb + PB_PARAM) = 1;
    MEM32(pb + PB_PARAM + 2) = (uint32_t)(uintptr_t)format_list;
    format_list[0] = 0;
    if (call_driver(dce, DRVR_STATUS, pb) == NO_ERR) info->blocks = format_list[0];
}

/* Only for tests, asked for through parameter RAM: it changes the disk. */
int disk_write_check;

void write_check_block(uint8_t *out, uint32_t block) {
    static const char text[] = "Kestrova diagnostics write check";
    for (uint32_t i = 0; i < 512; i++)
        out[i] = i < sizeof text - 1 ? (uint8_t)text[i] : (uint8_t)(i ^ block ^ 0x5A);
}

static uint8_t check_block[512];

/* Writes the check block to the drive's last block and reads it back. */
static int16_t check_writing(uint16_t d, struct drive_info *info, uint32_t dce) {
    const uint32_t block = info->blocks - 1;
    write_check_block(check_block, block);
    uint32_t pb = request(TRAP_WRITE, d, info->refnum, 0);
    MEM32(pb + PB_BUFFER) = (uint32_t)(uintptr_t)check_block;
    MEM32(pb + PB_COUNT) = sizeof check_block;
    MEM32(dce + DCE_POSITION) = block * 512;
    int16_t result = (int16_t)call_driver(dce, DRVR_PRIME, pb);
    if (result != NO_ERR) return result;
    pb = request(TRAP_READ, d, info->refnum, 0);
    MEM32(pb + PB_BUFFER) = (uint32_t)(uintptr_t)mdb;
    MEM32(pb + PB_COUNT) = sizeof mdb;
    MEM32(dce + DCE_POSITION) = block * 512;
    memset(mdb, 0, sizeof mdb);
    result = (int16_t)call_driver(dce, DRVR_PRIME, pb);
    if (result != NO_ERR) return result;
    return memcmp(mdb, check_block, sizeof mdb) == 0 ? 1 : -1;
}

/* The drive's status, then block 2: an HFS volume's master directory
   block starts with 'BD', and its name is a Pascal string of up to 27
   characters at offset 36. */
void mount_drive(uint16_t d, struct drive_info *info) {
    const uint32_t dce = drive_dce(info->refnum);
    if (!dce) return;
    drive_status(d, info);
    info->mounted = 1;
    if (!info->present) return;

    const uint32_t pb = request(TRAP_READ, d, info->refnum, 0);
    MEM32(pb + PB_BUFFER) = (uint32_t)(uintptr_t)mdb;
    MEM32(pb + PB_COUNT) = sizeof mdb;
    MEM32(dce + DCE_POSITION) = 2 * 512;
    memset(mdb, 0, sizeof mdb);
    info->read_result = (int16_t)call_driver(dce, DRVR_PRIME, pb);
    if (info->read_result != NO_ERR) return;
    info->hfs = mdb[0] == 'B' && mdb[1] == 'D';
    if (info->hfs) {
        const int n = mdb[36] > 27 ? 27 : mdb[36];
        for (int i = 0; i < n; i++) {
            const char c = (char)mdb[37 + i];
            info->name[i] = c >= 0x20 && c <= 0x7E ? c : '?';
        }
        info->name[n] = 0;
    }
    if (disk_write_check && info->refnum != GUEST_SONY_REFNUM && !info->locked && info->blocks > 2)
        info->write_check = check_writing(d, info, dce);
}
