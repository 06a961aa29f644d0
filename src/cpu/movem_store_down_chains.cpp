// MOVEM's chained runs of stores to -(An), which end the instruction.
#include "cpu/movem_runs.h"

const std::array<std::array<movem_chained_store_run, 256>, 2> movem_store_down_chains = {
    movem_runs::runs_of<movem_chained_store_run, movem_runs::store_down_low_chain_of, 1>(),
    movem_runs::runs_of<movem_chained_store_run, movem_runs::store_down_low_chain_of, 2>()};
