// Every instruction form that the run chains without storing the fetch
// pointer (its family declares that it looks at the PC for its operands'
// extension words alone, and it has none) runs here with cpu_regs.pc_host
// poisoned: in any state, it must neither read nor move it, set no special
// condition, and go on with the word after its opcode. A family that
// declares too little (an exception, a transfer, a privilege check, a word
// of its own, an SR load) fails here.
#include <array>
#include <cstdio>

#include "cpu/handlers.h"
#include "cpu_fixture.h"

namespace {

uint8_t *continued_at;
void note_where_it_goes_on(uint32_t, uint8_t *pc, const void *) {
    continued_at = pc;
}
std::array<chain_handler, 65536> noting_table;

// Readable bytes far from any buffer: a handler that wrongly fetches there
// moves the pointer off them; one that stacks the PC stacks nonsense.
alignas(16) uint8_t poison_area[64];
uint8_t *const poison = poison_area + 32;

struct machine_state {
    const char *text;
    uint16_t sr;
    uint32_t registers;
};

class PcUseTest : public CpuTest {
  protected:
    static void SetUpTestSuite() {
        CpuTest::SetUpTestSuite();
        noting_table.fill(note_where_it_goes_on);
    }

    // Runs the chained handler of opcode op once in state s; what it did
    // wrong, or an empty string.
    static std::string run_poisoned(const handler_entry &e, const machine_state &s) {
        for (uint32_t &r : cpu_regs.r)
            r = s.registers;
        cpu_regs.usp = cpu_regs.isp = s.registers;
        set_sr(s.sr);
        spcflags.store(0);
        write_word(code, uint16_t(e.opcode));
        uint8_t *const after_opcode = xlate(code) + 2;
        cpu_regs.pc_host = poison;
        continued_at = nullptr;
        dispatch_table.store(noting_table.data());
        e.chain(raw_of_opcode(e.opcode), after_opcode, noting_table.data());
        dispatch_table.store(poll_handlers.data());
        if (cpu_regs.pc_host != poison) return "moved the fetch pointer";
        if (spcflags_read() != 0) return "set a special condition";
#ifdef KESTROVA_THREADED_DISPATCH
        if (continued_at != after_opcode) return "went on elsewhere";
#endif
        return "";
    }
};

TEST_F(PcUseTest, FormsThatLeaveThePcAloneNeverLookAtIt) {
    const machine_state states[] = {
        {"supervisor, every register 0 (a division by zero)", 0x2700, 0},
        {"supervisor, every register -1, every flag set", 0x271F, 0xFFFFFFFF},
        {"user mode, every flag set", 0x001F, 0x00012340},
    };
    int forms = 0;
    for (const handler_entry *list : {handler_list, fixed_handler_list}) {
        for (const handler_entry *e = list; e->chain; e++) {
            const opcode_info &rec = opcode_info_table[e->opcode];
            if (!leaves_pc_alone(rec.mnemonic, rec.src_mode, rec.dst_mode)) continue;
            forms++;
            for (const auto &s : states) {
                const std::string fault = run_poisoned(*e, s);
                char opcode[8];
                std::snprintf(opcode, sizeof opcode, "%04x", unsigned(e->opcode));
                EXPECT_EQ(fault, "") << "opcode " << opcode << ", " << s.text;
            }
        }
    }
    EXPECT_GT(forms, 500) << "the forms that leave the PC alone";
}

// The declarations cover every mnemonic with a handler (the build checks
// it for every form too): none is left undeclared.
TEST_F(PcUseTest, EveryMnemonicWithAHandlerDeclaresItsUseOfThePc) {
    for (const handler_entry *e = handler_list; e->chain; e++)
        EXPECT_NE(pc_uses[opcode_info_table[e->opcode].mnemonic], pc_undeclared)
            << "opcode " << e->opcode;
}

} // namespace
