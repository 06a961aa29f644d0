// MOVEM's transfers through a host pointer, a byte of the register mask at a
// time: for each of the 256 values of a byte, a straight run of loads and
// stores at fixed offsets, so that a register costs a load, a swap and a
// store and nothing else (a loop over the mask's bits cost nine host
// instructions a register). The low byte's run goes on into the high
// byte's run; the whole transfer is one call.
#pragma once

#include <array>
#include <cstdint>

// Bit i of the mask is register i (D0 .. A7) going up, and register 15 - i
// with -(An), whose stores go down from the end. Each returns the pointer
// past the last byte moved (below it, going down).
using movem_store_run = uint8_t *(*)(uint8_t *p, uint32_t high_byte);
using movem_load_run = const uint8_t *(*)(const uint8_t *p, uint32_t high_byte);

// Indexed by the mask's low byte, [0] for words and [1] for longs.
extern const std::array<std::array<movem_store_run, 256>, 2> movem_store_up_runs;
extern const std::array<std::array<movem_store_run, 256>, 2> movem_store_down_runs;
extern const std::array<std::array<movem_load_run, 256>, 2> movem_load_up_runs;

// The same runs for the two transfers of every function's entry and exit,
// MOVEM to -(An) and from (An)+, ending as the instruction does: they go on
// with the next instruction at pc through table (see chain_handler), so the
// handler calls nothing and keeps no stack frame.
// They also move An, which is not in the list, by the bytes they move, and
// take the mask word as memory holds it (as the handler read it, unswapped).
using movem_chained_store_run = void (*)(uint32_t raw_mask, uint8_t *pc, const void *table,
                                         uint8_t *p, uint32_t *an);
using movem_chained_load_run = void (*)(uint32_t raw_mask, uint8_t *pc, const void *table,
                                        const uint8_t *p, uint32_t *an);
extern const std::array<std::array<movem_chained_store_run, 256>, 2> movem_store_down_chains;
extern const std::array<std::array<movem_chained_load_run, 256>, 2> movem_load_up_chains;
