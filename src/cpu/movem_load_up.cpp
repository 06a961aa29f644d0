// MOVEM's runs of loads back into the registers.
#include "cpu/movem_runs.h"

const std::array<std::array<movem_load_run, 256>, 2> movem_load_up_runs = {
    movem_runs::runs_of<movem_load_run, movem_runs::load_up_low_of, 1>(),
    movem_runs::runs_of<movem_load_run, movem_runs::load_up_low_of, 2>()};
