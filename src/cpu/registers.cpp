// Status register packing and the stack exchange that goes with the S bit.
#include "cpu/registers.h"

#include "cpu/newcpu.h"

cpu_register_file cpu_regs;
condition_code_state condition_codes;
std::atomic<uint32_t> spcflags;
std::atomic<uint32_t> spcflags_wakeups;

// Both sequentially consistent, against the loop's pair in open_dispatch:
// either the loop sees the bit or this store comes after the loop's.
void spcflags_signal(uint32_t bits) {
    spcflags.fetch_or(bits);
    dispatch_table.store(poll_handlers.data());
    spcflags_wakeups.fetch_add(1);
    spcflags_wakeups.notify_all();
}

void pack_sr() {
    auto &c = cpu_regs;
    c.sr = uint16_t(c.t1 << 15 | c.t0 << 14 | c.s << 13 | c.m << 12 | (c.intmask & 7) << 8 |
                    flag_x << 4 | flag_n << 3 | flag_z << 2 | flag_v << 1 | flag_c);
}

void unpack_sr() {
    auto &c = cpu_regs;
    const uint8_t old_s = c.s;
    const uint16_t sr = c.sr;
    c.t1 = (sr >> 15) & 1;
    c.t0 = (sr >> 14) & 1;
    c.s = (sr >> 13) & 1;
    c.m = (sr >> 12) & 1;
    c.intmask = (sr >> 8) & 7;
    flag_x = (sr >> 4) & 1;
    flag_n = (sr >> 3) & 1;
    flag_z = (sr >> 2) & 1;
    flag_v = (sr >> 1) & 1;
    flag_c = sr & 1;

    if (c.s != old_s) {
        if (old_s) {
            c.isp = c.r[15];
            c.r[15] = c.usp;
        } else {
            c.usp = c.r[15];
            c.r[15] = c.isp;
        }
    }
    spcflags_set(SPC_IRQ_CHECK);
    // A trace already due stays due: the instruction that clears T1 began
    // with it set, and the 68000 traces every instruction that did.
    if (c.t1 || c.t0)
        spcflags_set(SPC_TRACE_ARMED);
    else
        spcflags_clear(SPC_TRACE_ARMED);
}
