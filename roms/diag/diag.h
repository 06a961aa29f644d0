/* What the parts of the diagnostics ROM share: the Macintosh low-memory
   globals it keeps, its small system (traps, drivers, drives, events), the
   screen's text grid and the glue routines in assembly. */
#ifndef DIAG_H
#define DIAG_H

#include <stddef.h>
#include <stdint.h>

#include "kestrova_rom.h"
#include "memory/guest_abi.h"

/* Memory as the 68000 sees it, for low-memory globals and Macintosh
   records, which are laid out in bytes rather than as C structures. */
#define MEM8(a) (*(volatile uint8_t *)(uintptr_t)(a))
#define MEM16(a) (*(volatile uint16_t *)(uintptr_t)(a))
#define MEM32(a) (*(volatile uint32_t *)(uintptr_t)(a))

/* Macintosh low-memory globals that only this ROM keeps (the ones the
   emulator uses too are in memory/guest_abi.h). */
#define LM_UNIT_COUNT 0x1D2  /* word: the unit table's number of entries */
#define LM_SYS_PARAM 0x1F8   /* 20 bytes: system parameters */
#define LM_TIME 0x20C        /* long: seconds since 1904 */
#define LM_DRIVE_QUEUE 0x308 /* queue header: flags, head, tail */

/* ---- machine.S, low.S: glue ---- */

/* D0, A0 and A1 around a call into ROM or driver code. */
struct rom_regs {
    uint32_t d0, a0, a1;
};
void call_rom(uint32_t address, struct rom_regs *r);
uint32_t count_passes(uint32_t ticks);
void aline_handler(void);
void level1_handler(void);
void level7_handler(void);
void unexpected_handler(void);
void keyboard_service(void);
void mouse_service(void);
void io_done(void);
void rom_install_drivers(void);
void rom_read_param(void);
void rom_write_param(void);
void rom_read_clock(void);
void rom_write_clock(void);
void rom_read_xpram(void);
void rom_write_xpram(void);
void rom_resource_hook(void);

/* The ADB operation routine that the ROM patch writes. */
#define ROM_ADB_OP GUEST_ADB_OP_STUB_ADDRESS

/* ---- system.c: traps, heap, drivers, drives, events ---- */

struct trap_regs {
    uint32_t d0, a0, a1;
};
void os_trap(uint32_t trap, struct trap_regs *r);

void init_system(void);
/* Opens the ROM's disk driver and, through the start-up's driver
   installation at ROM offset 0x78A, ".File". */
void open_disk_drivers(void);
/* The periodic work of drivers that ask for it (accRun). */
void system_task(void);

#define DISK_INSERTED_EVENT 7
/* The next posted event, or 0 when there is none. */
int next_event(uint16_t *what, uint32_t *message);

struct drive_info {
    uint16_t number;
    int16_t refnum;
    uint32_t blocks;
    uint8_t present, locked, mounted, hfs;
    int16_t read_result;
    /* The write check's outcome: 0 not run, 1 passed, -1 read back wrong,
       else the driver's result code. */
    int16_t write_check;
    char name[28];
};
/* The drives in the drive queue, in queue order; returns how many. */
int list_drives(struct drive_info *out, int max);
/* Reads drive d's status (present, locked, size) into *info. */
void drive_status(uint16_t d, struct drive_info *info);
/* Reads drive d's status and its master directory block into *info; with
   disk_write_check set, also writes the write-check block to the last
   block of a writable image and reads it back. */
void mount_drive(uint16_t d, struct drive_info *info);
extern int disk_write_check;
/* The write check's 512 bytes for a block: a text, then a pattern. */
void write_check_block(uint8_t *out, uint32_t block);

/* ---- screen.c: a text grid of 64 columns and 24 rows ---- */

#define TEXT_COLUMNS 64
#define TEXT_ROWS 24
#define TEXT_TOP 3 /* pixels above the first row */

/* A line of text being built. */
struct line {
    char text[TEXT_COLUMNS + 1];
    int length;
};
void line_start(struct line *l);
void line_str(struct line *l, const char *s);
void line_char(struct line *l, char c);
void line_dec(struct line *l, uint32_t v);
void line_dec_width(struct line *l, uint32_t v, int width, char pad);
void line_hex(struct line *l, uint32_t v, int digits);
void line_pad_to(struct line *l, int column);

void clear_screen(void);
/* Draws the line at a row, padded with blanks to the full width;
   inverse draws white on black. A control character shows as its caret
   letter (0x0D as M) drawn the other way round from the rest of the row. */
void show_line(int row, const struct line *l, int inverse);
void show_text(int row, const char *s);

/* ---- selfcheck.c ---- */

struct selfcheck_result {
    int checks, failed;
    uint32_t checksum;
    const char *first_failure;
    uint32_t got_d0, got_ccr;
};
void run_selfcheck(struct selfcheck_result *r);

/* ---- hooks.c: the resource hook, parameter and clock writes ---- */

/* The resource hook on stand-in resources; with with_writes, also writing
   the system parameters and setting the clock, each put back as it was. */
void run_hook_checks(int with_writes);
/* Their outcome: "patched", "written", "set", or FAIL and the step. */
void show_hook_checks(int row);

/* ---- chime.c: the start-up chime ---- */

/* Sets the sound lines up; the chime plays from the next tick on unless
   silent. */
void start_chime(int silent);
/* The level-1 interrupt's step of the chime. */
void chime_tick(void);
int chime_playing(void);
void show_sound(int row, struct line *l);

/* ---- diag.c ---- */

void keyboard_reply(const uint8_t *reply);
void mouse_reply(const uint8_t *reply);
void show_unexpected_exception(uint32_t pc);
/* A run of parameter RAM bytes, read through the ROM's routine. */
void pram_read(uint8_t address, uint8_t count, uint8_t *to);
/* The handler id of the ADB device at address, talked to through the ADB
   operation routine at routine; 0 when nobody answers. */
int adb_handler_at(uint32_t routine, uint8_t address);

#endif
