/* The empty workload: its image does nothing but start and end, so a run
   of it measures what every run costs before and after the guest's work. */
#include "workload.h"

uint32_t bench_idle(void) { return 0; }
