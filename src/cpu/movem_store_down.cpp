// MOVEM's runs of stores going down, for -(An).
#include "cpu/movem_runs.h"

const std::array<std::array<movem_store_run, 256>, 2> movem_store_down_runs = {
    movem_runs::runs_of<movem_store_run, movem_runs::store_down_low_of, 1>(),
    movem_runs::runs_of<movem_store_run, movem_runs::store_down_low_of, 2>()};
