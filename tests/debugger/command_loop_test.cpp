// The command loop in this process, on a bare 68000 with flat RAM: standard
// input and output are pipes, and a second thread plays the user (and the
// window thread's "Debugger" item) where a command must come at a moment of
// the run. The session tests drive the real program the same way.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "cpu/cpu_fixture.h"
#include "debugger/debugger.h"

namespace {

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        n++;
    return n;
}

class CommandLoopTest : public CpuTest {
  protected:
    void SetUp() override {
        CpuTest::SetUp();
        cpu_hooks.debugger = debugger_loop;
        reset_debugger_state();
    }
    void TearDown() override { clear_all_breakpoints(); }

    // Runs the CPU until its run ends, with standard input and output on
    // pipes. user, when given, runs on its own thread with the write end of
    // the input and the read end of the output; else input is written whole
    // and closed. Returns everything printed.
    std::string run(const std::string &input, void (*user)(int in, int out) = nullptr) {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        std::fflush(stdout);
        const int saved_in = dup(0), saved_out = dup(1);
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(out[1]);
        std::string printed;
        std::thread reader;
        if (user) {
            reader = std::thread(user, in[1], out[0]);
        } else {
            EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
            close(in[1]);
            reader = std::thread([&printed, fd = out[0]] {
                char buffer[4096];
                for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
                    printed.append(buffer, size_t(n));
                close(fd);
            });
        }
        cpu_run(true);
        std::fflush(stdout);
        dup2(saved_in, 0);
        dup2(saved_out, 1); // the last write end of the output: the reader ends
        close(saved_in);
        close(saved_out);
        reader.join();
        return user ? user_output : printed;
    }

    // What the user thread saw; it reads until the output ends.
    static inline std::string user_output;

    // Reads output into user_output until it holds `prompts` prompts.
    static void wait_for_prompts(int out, size_t prompts) {
        char c;
        while (count_of(user_output, ">") < prompts && read(out, &c, 1) == 1)
            user_output += c;
    }
    static void read_to_end(int out) {
        char buffer[4096];
        for (ssize_t n; (n = read(out, buffer, sizeof buffer)) > 0;)
            user_output.append(buffer, size_t(n));
        close(out);
    }
    static void say(int in, const char *line) {
        ASSERT_EQ(write(in, line, std::strlen(line)), ssize_t(std::strlen(line)));
    }

    // NOPs and a hostret, which ends the run.
    static void nops_then_hostret(int nops) {
        for (int i = 0; i < nops; i++)
            write_word(0x1000 + 2 * uint32_t(i), 0x4E71);
        write_word(0x1000 + 2 * uint32_t(nops), hostret_opcode);
        set_pc(0x1000);
    }
};

TEST(LineParsing, HexNumbersBlanksAndCharacters) {
    struct hex_case {
        const char *line;
        uint32_t value;
        const char *rest;
    } cases[] = {
        {"  1aF z", 0x1AF, " z"},
        {"\t\n", 0, ""},
        {"", 0, ""},
        {"123456789", 0x23456789, ""},
        {"FFFFFFFF", 0xFFFFFFFF, ""},
        {"g12", 0, "g12"},
        {"0x10", 0, "x10"},
    };
    for (const hex_case &c : cases) {
        const char *p = c.line;
        EXPECT_EQ(parse_hex(p), c.value) << c.line;
        EXPECT_STREQ(p, c.rest) << c.line;
    }
    const char *blank = "  \t\n";
    EXPECT_FALSE(more_input(blank));
    const char *word = " \tx";
    EXPECT_TRUE(more_input(word));
    EXPECT_STREQ(word, "x");
    const char *chars = "  ab";
    EXPECT_EQ(next_char(chars), 'a');
    EXPECT_STREQ(chars, "b");
    const char *end = " \n";
    EXPECT_EQ(next_char(end), '\0');
    EXPECT_EQ(next_char(end), '\0') << "never read past the end";
}

TEST_F(CommandLoopTest, SecondRequestBeforeGoStopsOnceAndAfterGoStopsAgain) {
    nops_then_hostret(4);
    activate_debugger();
    activate_debugger();
    std::string out = run("g\n");
    EXPECT_EQ(count_of(out, "next PC: "), 1u) << out;
    EXPECT_FALSE(debugger_requested);
    EXPECT_FALSE(debugger_active);

    set_pc(0x1000);
    activate_debugger();
    out = run("g\n");
    EXPECT_EQ(count_of(out, "next PC: "), 1u) << out;
}

TEST_F(CommandLoopTest, RequestWhileStoppedAtThePromptIsIgnored) {
    nops_then_hostret(4);
    activate_debugger();
    user_output.clear();
    const std::string out = run("", [](int in, int out) {
        wait_for_prompts(out, 1);
        activate_debugger(); // the window's "Debugger" item, while stopped
        say(in, "g\n");
        close(in);
        read_to_end(out);
    });
    EXPECT_EQ(count_of(out, "next PC: "), 1u) << out;
}

TEST_F(CommandLoopTest, RequestDuringARunToAddressEndsThatRun) {
    write_word(0x1000, 0x60FE); // BRA to itself: the f address is never reached
    set_pc(0x1000);
    activate_debugger();
    user_output.clear();
    const std::string out = run("", [](int in, int out) {
        wait_for_prompts(out, 1);
        say(in, "f 2000\n");
        while (!skip_active)
            std::this_thread::yield();
        activate_debugger();
        wait_for_prompts(out, 2);
        say(in, "q\n");
        close(in);
        read_to_end(out);
    });
    EXPECT_EQ(count_of(out, "next PC: "), 2u) << out;
    EXPECT_TRUE(cpu_quit);
}

TEST_F(CommandLoopTest, EndOfInputLeavesTheDebuggerActive) {
    nops_then_hostret(2);
    activate_debugger();
    const std::string out = run("r");
    // The last line needs no newline; then the input ends and the CPU runs.
    EXPECT_EQ(count_of(out, "next PC: "), 2u) << out;
    EXPECT_EQ(count_of(out, ">"), 2u) << out;
    EXPECT_TRUE(debugger_active);
    EXPECT_FALSE(cpu_quit);
}

TEST_F(CommandLoopTest, LinesLongerThan79CharactersAreReadIn79CharacterPieces) {
    nops_then_hostret(2);
    activate_debugger();
    // 78 blanks and an r, then "t": the first piece ends before the line's
    // end, so the rest ("t\n") is the next command.
    const std::string out = run(std::string(78, ' ') + "rt\nq\n");
    EXPECT_EQ(count_of(out, "next PC: "), 3u) << out; // stop, r, stop after t
    EXPECT_TRUE(cpu_quit);
}

TEST_F(CommandLoopTest, BreakpointsStopBeforeTheInstructionAndCostNothingOnceCleared) {
    static cpu_handler before[65536];
    std::memcpy(before, opcode_handlers, sizeof before);
    nops_then_hostret(6);
    activate_debugger();
    // 0x01001004 is 0x1004 on the 24-bit bus. The stop on it must not stop
    // again when the run goes on from there; f is stopped by it too.
    const std::string out = run("b 01001004\ng\nt\nc 1004\nb 100a\nf 100c\ng\n");
    EXPECT_EQ(count_of(out, "Stopped at breakpoint 00001004\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "Stopped at breakpoint 0000100a\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "next PC: 00001006"), 1u) << "the stop shows the NOP at 1004\n" << out;
    EXPECT_EQ(count_of(out, "next PC: "), 4u) << out;
    clear_all_breakpoints();
    EXPECT_EQ(std::memcmp(before, opcode_handlers, sizeof before), 0)
        << "the CPU's own handler table is back";
}

TEST_F(CommandLoopTest, BreakpointTableHoldsSixtyFour) {
    for (uint32_t i = 0; i < max_breakpoints; i++)
        EXPECT_TRUE(set_breakpoint(0x2000 + 2 * i));
    EXPECT_TRUE(set_breakpoint(0x2000)) << "setting one again takes no room";
    EXPECT_FALSE(set_breakpoint(0x3000));
    EXPECT_EQ(breakpoint_count(), max_breakpoints);
    EXPECT_TRUE(clear_breakpoint(0x2002));
    EXPECT_FALSE(clear_breakpoint(0x2002));
    EXPECT_FALSE(breakpoint_at(0x2002));
    EXPECT_TRUE(breakpoint_at(0x2004));
    EXPECT_TRUE(set_breakpoint(0x3000));
    EXPECT_EQ(breakpoint_address(max_breakpoints - 1), 0x3000u) << "listed in address order";
}

} // namespace
