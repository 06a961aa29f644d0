/* Kestrova's diagnostics ROM: what runs when no Macintosh ROM was given. It
   boots like a small Macintosh system (exception vectors, low-memory
   globals, OS traps, the VIA's interrupts, ADB service routines, the
   start-up's driver installation) and shows, live, what each of the
   emulator's services delivers: clock, ticks, speed, mouse, keys,
   parameter RAM, the patched ROM routines, disks, and a CPU self-check. */
#include "diag.h"

/* Parameter RAM bytes this program takes for itself, near the end of the
   extended area: the boot count (big-endian), and a byte that asks it to
   end by itself once its screen is complete, for tests. */
#define PRAM_BOOT_COUNT 0xF8
#define PRAM_END_REQUEST 0xFC
#define END_REQUESTED 0x51 /* 'Q' */
/* 'S' there asks for the same checks as the end request, but the program
   stays: for tests that hold or quit the machine themselves. */
#define STAY_REQUESTED 0x53 /* 'S' */
/* With the end or stay request, 'W' here also writes a check block to the last
   block of each writable image and reads it back: for tests only, as it
   changes the disk. */
#define PRAM_WRITE_CHECK 0xFD
#define WRITE_CHECK_REQUESTED 0x57 /* 'W' */
/* With the end or stay request, 'C' here also writes the system parameters to
   parameter RAM and sets the clock, and puts both back: for tests only, as
   a failure could leave them changed. */
#define PRAM_CHIP_CHECK 0xFE
#define CHIP_CHECK_REQUESTED 0x43 /* 'C' */
/* 'N' here keeps the start-up chime from playing. */
#define PRAM_SOUND 0xFF
#define SILENCE_REQUESTED 0x4E /* 'N' */

/* A 68000 at 7.83 MHz runs the measuring loop at 36 clocks for three
   instructions: 652,500 instructions a second. */
#define CLASSIC_IPS 652500u
#define MEASURE_TICKS 6
#define SPEED_WINDOW 10
/* After the first few back to back, one measurement a second; in between
   the 68000 waits for the next interrupt with STOP, so that an idle
   machine leaves the host idle too. */
#define FIRST_MEASUREMENTS 5
#define MEASURE_EVERY_TICKS 60

/* Rows of the screen. */
enum {
    ROW_TITLE = 0,
    ROW_NO_ROM = 2,
    ROW_SOUND = 4,
    ROW_CLOCK = 5,
    ROW_TICKS,
    ROW_SPEED,
    ROW_MOUSE,
    ROW_KEYS,
    ROW_TYPED,
    ROW_BOOTS,
    ROW_ADB,
    ROW_CPU,
    ROW_HOOKS,
    ROW_DRIVES,
    ROW_SWITCH = 22,
    ROW_HINT = 23,
};
#define MAX_DRIVES 7

/* ---- input from the ADB service routines (interrupt time) ---- */

/* Room for what the emulator may hand over while the main loop measures
   (several ticks of key transitions); the indices wrap as bytes. */
#define KEY_SLOTS 256
static volatile uint8_t key_codes[KEY_SLOTS];
static volatile uint8_t key_in, key_out;
static volatile uint8_t button_down;

void keyboard_reply(const uint8_t *reply) {
    for (int i = 1; i <= reply[0] && i <= 2; i++) {
        if (reply[i] == 0xFF) continue; /* no key */
        const uint8_t next = (uint8_t)((key_in + 1) % KEY_SLOTS);
        if (next == key_out) return;
        key_codes[key_in] = reply[i];
        key_in = next;
    }
}

/* Register 0 of the mouse: bit 7 of the first data byte is 0 while the
   button is down. */
void mouse_reply(const uint8_t *reply) {
    if (reply[0] >= 1) button_down = (reply[1] & 0x80) == 0;
}

/* ---- the machine's set-up ---- */

static const uint16_t arrow_image[16] = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};
static const uint16_t arrow_mask[16] = {
    0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80,
    0xFFC0, 0xFFC0, 0xFE00, 0xEF00, 0xCF00, 0x0780, 0x0780, 0x0380,
};

static uint32_t adb_table[8];

static void install_vectors(void) {
    for (uint32_t v = 2; v < 64; v++)
        MEM32(4 * v) = (uint32_t)(uintptr_t)unexpected_handler;
    MEM32(4 * 10) = (uint32_t)(uintptr_t)aline_handler;
    MEM32(4 * 25) = (uint32_t)(uintptr_t)level1_handler; /* autovector 1 */
    MEM32(4 * 31) = (uint32_t)(uintptr_t)level7_handler; /* autovector 7 */
}

/* The ADB device table: keyboard routine and data at +4 and +8, mouse at
   +0x10 and +0x14, as the ADB start-up of a Macintosh leaves it. */
static void install_adb_table(void) {
    adb_table[1] = (uint32_t)(uintptr_t)keyboard_service;
    adb_table[2] = (uint32_t)(uintptr_t)&key_in;
    adb_table[4] = (uint32_t)(uintptr_t)mouse_service;
    adb_table[5] = (uint32_t)(uintptr_t)&button_down;
    MEM32(LM_ADB_BASE) = (uint32_t)(uintptr_t)adb_table;
}

static void install_cursor(void) {
    for (int i = 0; i < 16; i++) {
        MEM16(LM_CURSOR + 2 * i) = arrow_image[i];
        MEM16(LM_CURSOR + 32 + 2 * i) = arrow_mask[i];
    }
    MEM16(LM_CURSOR + 64) = 1; /* hot spot: the arrow's tip */
    MEM16(LM_CURSOR + 66) = 1;
}

/* The VIA's interrupt enable register: bit 7 set means "enable these". */
static void enable_via_interrupts(void) {
    MEM8(0xEFFBFE) = 0x7F; /* clear anything pending */
    MEM8(0xEFFDFE) = 0x83; /* one-second and 60 Hz sources */
}

void pram_read(uint8_t address, uint8_t count, uint8_t *to) {
    struct rom_regs r = {(uint32_t)count << 16 | address, (uint32_t)(uintptr_t)to, 0};
    call_rom((uint32_t)(uintptr_t)rom_read_xpram, &r);
}

static void pram_write(uint8_t address, uint8_t count, const uint8_t *from) {
    struct rom_regs r = {(uint32_t)count << 16 | address, (uint32_t)(uintptr_t)from, 0};
    call_rom((uint32_t)(uintptr_t)rom_write_xpram, &r);
}

static uint32_t count_boot(void) {
    uint8_t b[4];
    pram_read(PRAM_BOOT_COUNT, 4, b);
    uint32_t n = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    n++;
    b[0] = (uint8_t)(n >> 24);
    b[1] = (uint8_t)(n >> 16);
    b[2] = (uint8_t)(n >> 8);
    b[3] = (uint8_t)n;
    pram_write(PRAM_BOOT_COUNT, 4, b);
    return n;
}

static int pram_byte_is(uint8_t address, uint8_t value) {
    uint8_t b;
    pram_read(address, 1, &b);
    return b == value;
}

/* Talk register 3 to an ADB address: the device's address and handler id. */
static uint8_t adb_reply[9];
static uint32_t adb_block[3];

int adb_handler_at(uint32_t routine, uint8_t address) {
    memset(adb_reply, 0, sizeof adb_reply);
    adb_block[0] = (uint32_t)(uintptr_t)adb_reply;
    adb_block[1] = 0; /* no completion routine */
    adb_block[2] = 0;
    struct rom_regs r = {(uint32_t)address << 4 | 0x0F, (uint32_t)(uintptr_t)adb_block, 0};
    call_rom(routine, &r);
    return adb_reply[0] >= 2 ? adb_reply[2] : 0;
}

/* ---- what the screen shows ---- */

static struct line l;
static uint32_t boots;
static struct selfcheck_result cpu;

static void show_static_lines(void) {
    line_start(&l);
    line_str(&l, " Kestrova Diagnostics");
    show_line(ROW_TITLE, &l, 1);
    show_text(ROW_NO_ROM, "No Macintosh ROM found. To run Mac OS, put its 512 KB ROM image");
    show_text(ROW_NO_ROM + 1, "in your data folder as ClassicROM, or name it with -r FILE.");

    line_start(&l);
    line_str(&l, "Boots      ");
    line_dec(&l, boots);
    line_str(&l, " (counted in parameter RAM)");
    show_line(ROW_BOOTS, &l, 0);

    line_start(&l);
    line_str(&l, "ADB        keyboard handler ");
    line_dec(&l, (uint32_t)adb_handler_at(ROM_ADB_OP, 2));
    line_str(&l, " at 2, mouse handler ");
    line_dec(&l, (uint32_t)adb_handler_at(ROM_ADB_OP, 3));
    line_str(&l, " at 3");
    show_line(ROW_ADB, &l, 0);

    line_start(&l);
    line_str(&l, "CPU check  ");
    if (cpu.failed) {
        line_str(&l, "FAIL ");
        line_str(&l, cpu.first_failure ? cpu.first_failure : "checksum");
        line_str(&l, " D0=");
        line_hex(&l, cpu.got_d0, 8);
        line_str(&l, " CCR=");
        line_hex(&l, cpu.got_ccr, 2);
    } else {
        line_str(&l, "PASS, ");
        line_dec(&l, (uint32_t)cpu.checks);
        line_str(&l, " checks, checksum ");
        line_hex(&l, cpu.checksum, 8);
    }
    show_line(ROW_CPU, &l, 0);
    show_hook_checks(ROW_HOOKS);
    show_text(ROW_DRIVES, "Drives");
    show_text(ROW_HINT, "Type to try the keyboard; move and click the mouse.");
}

/* 1 January 1904 was a Friday. */
static void show_clock(void) {
    static const char days[] = "FriSatSunMonTueWedThu";
    static const uint8_t month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const uint32_t t = MEM32(LM_TIME);
    uint32_t day = t / 86400, seconds = t % 86400;
    const uint32_t weekday = day % 7;
    uint32_t year = 1904;
    for (;;) {
        const uint32_t length = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
        if (day < length) break;
        day -= length;
        year++;
    }
    uint32_t month = 0;
    for (; month < 11; month++) {
        uint32_t length = month_days[month];
        if (month == 1 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) length++;
        if (day < length) break;
        day -= length;
    }
    line_start(&l);
    line_str(&l, "Clock      ");
    for (int i = 0; i < 3; i++)
        line_char(&l, days[weekday * 3 + (uint32_t)i]);
    line_char(&l, ' ');
    line_dec(&l, year);
    line_char(&l, '-');
    line_dec_width(&l, month + 1, 2, '0');
    line_char(&l, '-');
    line_dec_width(&l, day + 1, 2, '0');
    line_char(&l, ' ');
    line_dec_width(&l, seconds / 3600, 2, '0');
    line_char(&l, ':');
    line_dec_width(&l, seconds / 60 % 60, 2, '0');
    line_char(&l, ':');
    line_dec_width(&l, seconds % 60, 2, '0');
    line_str(&l, " (Macintosh clock)");
    show_line(ROW_CLOCK, &l, 0);
}

static void show_ticks(void) {
    line_start(&l);
    line_str(&l, "Ticks      ");
    line_dec(&l, MEM32(LM_TICKS));
    show_line(ROW_TICKS, &l, 0);
}

/* Passes of the measuring loop over the last few measurements. */
static uint32_t window_passes[SPEED_WINDOW];
static uint32_t measurements;

static void show_speed(void) {
    uint32_t passes = 0, ticks = 0;
    for (uint32_t i = 0; i < SPEED_WINDOW && i < measurements; i++) {
        passes += window_passes[i];
        ticks += MEASURE_TICKS;
    }
    line_start(&l);
    line_str(&l, "Speed      ");
    if (ticks) {
        const uint32_t per_tick = passes / ticks;
        const uint32_t ips = per_tick * 3 * 60; /* fits up to 23 million passes a tick */
        line_dec(&l, ips / 1000000);
        line_char(&l, '.');
        line_dec_width(&l, ips / 10000 % 100, 2, '0');
        line_str(&l, " MIPS, ");
        const uint32_t ratio10 = ips / (CLASSIC_IPS / 10);
        line_dec(&l, ratio10 / 10);
        line_char(&l, '.');
        line_dec(&l, ratio10 % 10);
        line_str(&l, " x a 7.83 MHz Classic (0.65 MIPS)");
    } else {
        line_str(&l, "measuring");
    }
    show_line(ROW_SPEED, &l, 0);
}

/* Counted by the level-7 handler; shown once the switch was pressed. */
volatile uint32_t switch_presses;

static void show_switch(void) {
    if (!switch_presses) return;
    line_start(&l);
    line_str(&l, "Interrupt  ");
    line_dec(&l, switch_presses);
    line_str(&l, " (level 7, the programmer's switch)");
    show_line(ROW_SWITCH, &l, 0);
}

static void show_mouse(void) {
    line_start(&l);
    line_str(&l, "Mouse      x ");
    line_dec(&l, MEM16(LM_MOUSE_H));
    line_str(&l, "  y ");
    line_dec(&l, MEM16(LM_MOUSE_V));
    line_str(&l, button_down ? "  button down" : "  button up");
    show_line(ROW_MOUSE, &l, 0);
}

/* ---- keys ---- */

/* ADB key codes of a US keyboard to characters, unshifted and shifted. */
static const char key_plain[0x33] = "asdfhgzxcv\0bqweryt123465=97-80]ou[ip\rlj'k;\\,/nm.\t `";
static const char key_shift[0x33] = "ASDFHGZXCV\0BQWERYT!@#$^%+(&_*)}OU{IP\rLJ\"K:|<?NM>\t ~";

/* The typed text as the row shows it: the newest characters, the oldest
   scrolling out on the left; Return and Tab as themselves, which the row
   shows as inverted M and I. */
#define TYPED_KEPT (TEXT_COLUMNS - 12)
static char typed[TYPED_KEPT + 1];
static int typed_length;
static uint8_t last_codes[6];
static char last_chars[6];
static int last_count;
static int shift_down;

static void remember_key(uint8_t code, char c) {
    if (last_count == 6) {
        for (int i = 0; i < 5; i++) {
            last_codes[i] = last_codes[i + 1];
            last_chars[i] = last_chars[i + 1];
        }
        last_count = 5;
    }
    last_codes[last_count] = code;
    last_chars[last_count] = c;
    last_count++;
}

static void take_key(uint8_t transition) {
    const uint8_t code = transition & 0x7F;
    const int down = (transition & 0x80) == 0;
    if (code == 0x38 || code == 0x7B) { /* shift, left or right */
        shift_down = down;
        if (down) remember_key(code, 0);
        return;
    }
    if (!down) return;
    const char c = code < sizeof key_plain ? (shift_down ? key_shift : key_plain)[code] : 0;
    remember_key(code, c == '\r' || c == '\t' ? 0 : c);
    if (code == 0x33) { /* delete */
        if (typed_length) typed_length--;
    } else if (c) {
        if (typed_length == TYPED_KEPT) {
            for (int i = 1; i < TYPED_KEPT; i++)
                typed[i - 1] = typed[i];
            typed_length--;
        }
        typed[typed_length++] = c;
    }
    typed[typed_length] = 0;
}

static void show_keys(void) {
    line_start(&l);
    line_str(&l, "Keys       ");
    for (int i = 0; i < last_count; i++) {
        if (last_chars[i] == ' ')
            line_str(&l, "space");
        else if (last_chars[i])
            line_char(&l, last_chars[i]);
        else if (last_codes[i] == 0x38 || last_codes[i] == 0x7B)
            line_str(&l, "shift");
        else
            line_char(&l, '-');
        line_char(&l, ' ');
        line_hex(&l, last_codes[i], 2);
        line_str(&l, "  ");
    }
    show_line(ROW_KEYS, &l, 0);
    line_start(&l);
    line_str(&l, "Typed      ");
    line_str(&l, typed);
    line_char(&l, '_');
    show_line(ROW_TYPED, &l, 0);
}

/* ---- drives ---- */

static struct drive_info drives[MAX_DRIVES];
static int drive_count;

static struct drive_info *known_drive(uint16_t number) {
    for (int i = 0; i < drive_count; i++)
        if (drives[i].number == number) return &drives[i];
    return 0;
}

/* New drives from the drive queue keep what was read of the known ones. */
static void refresh_drive_list(void) {
    struct drive_info now[MAX_DRIVES];
    const int n = list_drives(now, MAX_DRIVES);
    for (int i = 0; i < n; i++) {
        const struct drive_info *old = known_drive(now[i].number);
        if (old)
            now[i] = *old;
        else
            drive_status(now[i].number, &now[i]); /* until its event mounts it */
    }
    for (int i = 0; i < n; i++)
        drives[i] = now[i];
    drive_count = n;
}

static void show_drives(void) {
    int row = ROW_DRIVES + 1;
    int floppy = 0;
    for (int i = 0; i < drive_count && row < ROW_HINT - 1; i++, row++) {
        const struct drive_info *d = &drives[i];
        const int is_floppy = d->refnum == GUEST_SONY_REFNUM;
        floppy |= is_floppy;
        line_start(&l);
        line_str(&l, "  ");
        line_dec(&l, d->number);
        line_pad_to(&l, 6);
        line_str(&l, is_floppy ? "floppy" : "image");
        line_pad_to(&l, 14);
        if (!d->present) {
            line_str(&l, "no disk");
        } else if (!d->mounted) {
            line_str(&l, "waiting for its disk-inserted event");
        } else {
            line_dec_width(&l, d->blocks / 2, 7, ' ');
            line_str(&l, " KB  ");
            line_str(&l, d->locked ? "locked    " : "writable  ");
            if (d->read_result) {
                line_str(&l, "read error ");
                line_char(&l, '-');
                line_dec(&l, (uint32_t)-d->read_result);
            } else if (d->hfs) {
                line_char(&l, '"');
                line_str(&l, d->name);
                line_char(&l, '"');
            } else {
                line_str(&l, "not HFS");
            }
            if (d->write_check == 1)
                line_str(&l, "  write ok");
            else if (d->write_check)
                line_str(&l, "  write FAIL");
        }
        show_line(row, &l, 0);
    }
    if (!floppy && row < ROW_HINT - 1) show_text(row++, "  -   floppy  no floppy drive");
    for (; row < ROW_HINT - 1; row++)
        show_text(row, "");
}

static void handle_events(void) {
    uint16_t what;
    uint32_t message;
    refresh_drive_list();
    while (next_event(&what, &message)) {
        if (what != DISK_INSERTED_EVENT) continue;
        refresh_drive_list();
        struct drive_info *d = known_drive((uint16_t)message);
        if (d) mount_drive(d->number, d);
    }
}

void show_unexpected_exception(uint32_t pc) {
    line_start(&l);
    line_str(&l, "Unexpected exception at PC ");
    line_hex(&l, pc, 8);
    show_line(ROW_HINT, &l, 1);
}

/* ---- start-up and the live loop ---- */

int main(void) {
    __asm__ volatile("move.w #0x2700,%%sr" ::: "memory");
    install_vectors();
    clear_screen();
    init_system();
    install_adb_table();
    install_cursor();

    struct rom_regs r = {0, 0, LM_SYS_PARAM};
    call_rom((uint32_t)(uintptr_t)rom_read_param, &r);
    call_rom((uint32_t)(uintptr_t)rom_read_clock, &r);
    boots = count_boot();
    const int end_when_complete = pram_byte_is(PRAM_END_REQUEST, END_REQUESTED);
    const int checks_asked = end_when_complete || pram_byte_is(PRAM_END_REQUEST, STAY_REQUESTED);
    disk_write_check = checks_asked && pram_byte_is(PRAM_WRITE_CHECK, WRITE_CHECK_REQUESTED);
    run_hook_checks(checks_asked && pram_byte_is(PRAM_CHIP_CHECK, CHIP_CHECK_REQUESTED));
    run_selfcheck(&cpu);
    open_disk_drivers();
    show_static_lines();

    MEM32(LM_WARM_START) = GUEST_WARM_START_MARKER; /* the system runs */
    start_chime(pram_byte_is(PRAM_SOUND, SILENCE_REQUESTED));
    enable_via_interrupts();
    __asm__ volatile("move.w #0x2000,%%sr" ::: "memory");

    uint32_t measured_at = 0;
    for (;;) {
        if (measurements < FIRST_MEASUREMENTS ||
            MEM32(LM_TICKS) - measured_at >= MEASURE_EVERY_TICKS) {
            window_passes[measurements % SPEED_WINDOW] = count_passes(MEASURE_TICKS);
            measurements++;
            measured_at = MEM32(LM_TICKS);
        } else {
            __asm__ volatile("stop #0x2000" ::: "memory");
        }
        system_task();
        handle_events();
        while (key_out != key_in) {
            take_key(key_codes[key_out]);
            key_out = (uint8_t)((key_out + 1) % KEY_SLOTS);
        }
        show_clock();
        show_ticks();
        show_speed();
        show_mouse();
        show_switch();
        show_keys();
        show_drives();
        show_sound(ROW_SOUND, &l);
        /* The end waits for the chime, so that a sound dump holds it all. */
        if (end_when_complete && measurements >= FIRST_MEASUREMENTS && !chime_playing()) break;
    }
    __asm__ volatile("move.w #0x2700,%%sr" ::: "memory");
    return 0;
}
