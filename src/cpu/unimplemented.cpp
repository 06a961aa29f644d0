/*
 * Reports an opcode, then raises the illegal-instruction exception.
 */
#include <cstdio>

#include "cpu/ops_common.h"

void unimplemented_instruction(uint32_t opcode) {
    std::fprintf(stderr, "Unimplemented instruction: %04x\n", unsigned(opcode));
    // Undoes the opcode fetch, so the exception sees that instruction's address.
    cpu_regs.pc_host -= 2;
    enter_exception(4);
}
