// The per-opcode records and handler numbers that form_generator derives from
// the description table at build time, so that start-up parses nothing.
#include "cpu/opcode_table.h"

// clang-format off
opcode_info built_opcode_info[65536] = {
#include "opcode_records.inc"
};

const uint16_t handler_numbers[65536] = {
#include "handler_numbers.inc"
};
// clang-format on
