// MOVEM's chained runs of loads from (An)+, which end the instruction.
#include "cpu/movem_runs.h"

const std::array<std::array<movem_chained_load_run, 256>, 2> movem_load_up_chains = {
    movem_runs::runs_of<movem_chained_load_run, movem_runs::load_up_low_chain_of, 1>(),
    movem_runs::runs_of<movem_chained_load_run, movem_runs::load_up_low_chain_of, 2>()};
