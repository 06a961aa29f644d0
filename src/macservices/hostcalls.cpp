// The host-call dispatcher: one switch from selector to service.
#include <cstdio>
#include <cstdlib>

#include "cpu/newcpu.h"
#include "disk/drivers.h"
#include "macservices/macservices.h"
#include "memory/memory.h"
#include "platform/diagnostics.h"

void hostcall_dispatch(uint16_t selector) {
    switch (selector) {
    case HC_TICK: tick_work(); break;
    case HC_ADB_OP: adb_op(); break;
    case HC_READ_PARAM: read_param(); break;
    case HC_WRITE_PARAM: write_param(); break;
    case HC_READ_XPRAM: read_xpram(); break;
    case HC_WRITE_XPRAM: write_xpram(); break;
    case HC_READ_CLOCK: read_clock(); break;
    case HC_WRITE_CLOCK: write_clock(); break;
    case HC_RESOURCE_HOOK: resource_hook(); break;
    case HC_INSTALL_DRIVERS: install_drivers(); break;
    case HC_SONY_OPEN: dreg(0) = uint32_t(sony_open()); break;
    case HC_SONY_PRIME: dreg(0) = uint32_t(sony_prime()); break;
    case HC_SONY_CONTROL: dreg(0) = uint32_t(sony_control()); break;
    case HC_SONY_STATUS: dreg(0) = uint32_t(sony_status()); break;
    case HC_FILE_OPEN: dreg(0) = uint32_t(file_open()); break;
    case HC_FILE_PRIME: dreg(0) = uint32_t(file_prime()); break;
    case HC_FILE_CONTROL: dreg(0) = uint32_t(file_control()); break;
    case HC_FILE_STATUS: dreg(0) = uint32_t(file_status()); break;
    case HC_BREAKPOINT: diag_guest_print(diag_out, "Breakpoint reached\n"); break;
    default:
        // No orderly shutdown from inside a host call, but nothing the user
        // set is lost: parameter RAM is saved and the disks are closed as
        // at a quit (checksums, sync). The CPU thread owns all of them and
        // is here; the shutdown, should one have begun, waits for this
        // thread before it touches them, and never gets to.
        diag_print(diag_err, "Internal error. Giving up.\n");
        save_pram();
        close_image_files();
        close_floppy();
        end_after_internal_error();
    }
}
