// The platform layer's one reset of its run state.
#include "platform/diagnostics.h"
#include "platform/platform.h"

void reset_platform_state() {
    quit_begun = false;
    forget_failed_writes();
    set_real_time_clock_offset(0);
    diag_keep_errors(false);
    diag_take_kept_errors();
    diag_new_guest_share();
}
