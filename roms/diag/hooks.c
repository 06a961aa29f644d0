/* Checks of the patched ROM routines that the rest of the diagnostics ROM
   does not reach: the resource hook at ROM offset 0xE740, on stand-in
   resources (resources.S), and, for tests only, the writes of the system
   parameters (0xA20C) and of the clock (0xA1C6), each undone at once. The
   outcome is one line of the screen. */
#include "diag.h"

#define TYPE_PTCH 0x70746368u /* 'ptch' */
#define TYPE_LPCH 0x6C706368u /* 'lpch' */
#define NOP 0x4E71
#define JMP_ABSOLUTE_LONG 0x4EF9
#define LM_RESOURCE_ROUTINE 0x7F0 /* long: the Resource Manager routine */

/* ---- the resource hook ---- */

/* resources.S */
extern uint32_t ptch_34_master, ptch_35_master, lpch_6_master;
extern uint8_t ptch_34[], ptch_34_wait_1[], ptch_34_wait_2[], ptch_34_store[], ptch_34_end[];
extern uint8_t ptch_35[], ptch_35_end[];
extern uint8_t lpch_6[], lpch_6_adb_op[], lpch_6_end[];
void resource_routine(void);
uint32_t call_resource_hook(uint32_t type, const uint16_t *id);

struct stand_in {
    uint32_t type;
    uint16_t id;
    uint32_t *master;
    uint8_t *data, *end;
};

static const struct stand_in stand_ins[] = {
    {TYPE_PTCH, 34, &ptch_34_master, ptch_34, ptch_34_end},
    {TYPE_PTCH, 35, &ptch_35_master, ptch_35, ptch_35_end},
    {TYPE_LPCH, 6, &lpch_6_master, lpch_6, lpch_6_end},
};
#define STAND_INS (sizeof stand_ins / sizeof stand_ins[0])
#define MAX_STAND_IN 256

static uint32_t resource_calls;

/* The Resource Manager's part, called from resource_routine. */
uint32_t stand_in_resource(uint32_t type, uint32_t id) {
    resource_calls++;
    for (size_t i = 0; i < STAND_INS; i++)
        if (stand_ins[i].type == type && stand_ins[i].id == id)
            return (uint32_t)(uintptr_t)stand_ins[i].master;
    return 0;
}

static void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

/* Loads each stand-in through the hook and compares it with what it was
   plus the edits the hook is meant to make, nothing else; then runs the
   edited ADB routine of 'lpch' 6. 0 when all is right, else the step that
   went wrong. */
static int check_resource_hook(void) {
    static uint8_t expected[STAND_INS][MAX_STAND_IN];
    for (size_t i = 0; i < STAND_INS; i++) {
        const size_t size = (size_t)(stand_ins[i].end - stand_ins[i].data);
        if (size > MAX_STAND_IN) return 1;
        memcpy(expected[i], stand_ins[i].data, size);
    }
    const uint32_t adb_op = (uint32_t)(uintptr_t)lpch_6_adb_op;
    if (adb_handler_at(adb_op, 2) != 0) return 1; /* it answers nothing yet */

    MEM32(LM_RESOURCE_ROUTINE) = (uint32_t)(uintptr_t)resource_routine;
    for (size_t i = 0; i < STAND_INS; i++) {
        const uint32_t calls = resource_calls;
        const uint16_t id = stand_ins[i].id;
        const uint32_t h = call_resource_hook(stand_ins[i].type, &id);
        if (h != (uint32_t)(uintptr_t)stand_ins[i].master || resource_calls != calls + 1) return 1;
    }
    const uint16_t missing = 99;
    if (call_resource_hook(TYPE_PTCH, &missing) != 0) return 1;

    put16(expected[0] + (ptch_34_wait_1 - ptch_34), NOP);
    put16(expected[0] + (ptch_34_wait_2 - ptch_34), NOP);
    put16(expected[0] + (ptch_34_store - ptch_34), NOP);
    put16(expected[0] + (ptch_34_store - ptch_34) + 2, NOP);
    if (memcmp(ptch_34, expected[0], (size_t)(ptch_34_end - ptch_34))) return 2;
    if (memcmp(ptch_35, expected[1], (size_t)(ptch_35_end - ptch_35))) return 3;
    uint8_t *const lpch = expected[2];
    put16(lpch + 0x2C, JMP_ABSOLUTE_LONG);
    put16(lpch + 0x2E, (uint16_t)(ROM_ADB_OP >> 16));
    put16(lpch + 0x30, (uint16_t)ROM_ADB_OP);
    put16(lpch + 0x8C, NOP);
    if (memcmp(lpch_6, lpch, (size_t)(lpch_6_end - lpch_6))) return 4;

    const int handler = adb_handler_at(ROM_ADB_OP, 2);
    if (handler == 0 || adb_handler_at(adb_op, 2) != handler) return 5;
    return 0;
}

/* ---- the system parameters ---- */

/* The system parameters at 0x1F8: parameter RAM 0x10..0x1F, then
   0x08..0x0B. */
static void read_parameter_ram_block(uint8_t *out) {
    pram_read(0x10, 16, out);
    pram_read(0x08, 4, out + 16);
}

static uint32_t run_rom(void (*routine)(void), uint32_t a1) {
    struct rom_regs r = {0xFFFFFFFFu, 0, a1};
    call_rom((uint32_t)(uintptr_t)routine, &r);
    return r.d0;
}

/* Writes a pattern through the ROM routine, reads it back both ways, and
   writes back what was there. */
static int check_parameter_write(void) {
    uint8_t saved[20], pattern[20], got[20];
    for (uint32_t i = 0; i < 20; i++) {
        saved[i] = MEM8(LM_SYS_PARAM + i);
        pattern[i] = (uint8_t)(saved[i] ^ (0x5A + i));
        MEM8(LM_SYS_PARAM + i) = pattern[i];
    }
    const uint32_t result = run_rom(rom_write_param, 0);
    read_parameter_ram_block(got);
    const int in_pram = memcmp(got, pattern, 20) == 0;
    memset(got, 0, 20);
    run_rom(rom_read_param, (uint32_t)(uintptr_t)got);
    const int read_back = memcmp(got, pattern, 20) == 0;

    for (uint32_t i = 0; i < 20; i++)
        MEM8(LM_SYS_PARAM + i) = saved[i];
    run_rom(rom_write_param, 0);
    read_parameter_ram_block(got);
    if (result != 0) return 1;
    if (!in_pram) return 2;
    if (!read_back) return 3;
    if (memcmp(got, saved, 20)) return 4;
    return 0;
}

/* ---- the clock ---- */

#define TEST_TIME 0xB492F400u /* 1 January 2000, 00:00:00 */

static uint32_t read_clock(void) {
    run_rom(rom_read_clock, 0);
    return MEM32(LM_TIME);
}

static uint32_t set_clock(uint32_t t) {
    MEM32(LM_TIME) = t;
    return run_rom(rom_write_clock, 0);
}

/* Sets the clock to TEST_TIME, reads it back, and sets it back. The clock
   keeps its difference to the host's in whole seconds: all of it is done
   just after a second has begun, so that it falls within that second and
   the difference ends exactly as it was. Runs with interrupts masked: the
   one-second interrupt would store the time too. */
static int check_clock_set(void) {
    const uint32_t start = read_clock();
    uint32_t before;
    do
        before = read_clock();
    while (before == start);
    const uint32_t result = set_clock(TEST_TIME);
    const uint32_t elapsed = read_clock() - TEST_TIME;
    if (elapsed > 1) return 2; /* not set: nothing to undo */
    const uint32_t result_back = set_clock(before + elapsed);
    const uint32_t after = read_clock();
    if (result != 0 || result_back != 0) return 1;
    if (elapsed != 0) return 2;
    if (after != before) return 3;
    return 0;
}

/* ---- the line ---- */

static int resources_step, parameters_step, clock_step;
static int writes_checked;

void run_hook_checks(int with_writes) {
    resources_step = check_resource_hook();
    writes_checked = with_writes;
    if (!with_writes) return;
    parameters_step = check_parameter_write();
    clock_step = check_clock_set();
}

static void outcome(struct line *l, const char *what, const char *ok, int step) {
    line_str(l, what);
    if (step == 0) {
        line_str(l, ok);
        return;
    }
    line_str(l, " FAIL ");
    line_dec(l, (uint32_t)step);
}

void show_hook_checks(int row) {
    struct line l;
    line_start(&l);
    line_str(&l, "ROM hooks  ");
    outcome(&l, "resources", " patched", resources_step);
    if (writes_checked) {
        outcome(&l, ", parameters", " written", parameters_step);
        outcome(&l, ", clock", " set", clock_step);
    }
    show_line(row, &l, 0);
}
