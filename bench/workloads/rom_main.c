/* Entry of a benchmark image: runs one workload (BENCH_WORKLOAD, given at
   build time) and leaves its checksum, most significant byte first, in the
   first four bytes of the screen, where the screen dump carries it out. */
#include "kestrova_rom.h"
#include "workload.h"

int main(void) {
    kestrova_screen_put_be32(0, BENCH_WORKLOAD());
    return 0;
}
