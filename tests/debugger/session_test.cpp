// Debugger sessions of the real program, headless, on the debugger's test
// ROM: the commands come on standard input, started with -D, and what the
// debugger printed is compared with what the program must have done.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The defaults describe a failed run. When run_session returns early because the folder or the
// pipe could not be made, expect_clean_end fails on status -1 and pram_saved false.
struct session {
    bool timed_out = false;
    // The exit code of a normal exit. It stays -1 after a timeout or when a signal ended the
    // program.
    int status = -1;
    std::string out;
    // True when the PRAM file is exactly 256 bytes long.
    bool pram_saved = false;
};

// A file that does not exist gives an empty string. run_session relies on this, since it polls
// out.txt before the child may have created it.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs kestrova -D on the test ROM with input on standard input, in a fresh
// folder (parameter RAM is saved there). With a stop signal, standard input
// is a pipe that stays open and silent instead, and the signal is sent once
// the first prompt is out.
session run_session(const std::string &input, int stop_signal = 0) {
    session r;
    const char *tmp = std::getenv("TMPDIR");
    // mkdtemp writes the unique name over the X's in place, so the pattern must be a writable
    // string and holds the folder's real path afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-debug-XXXXXX";
    if (!mkdtemp(pattern.data())) return r;
    const std::string dir = pattern;
    // The temporary stream is closed at the end of this statement, so the whole input is on disk
    // before the child opens it.
    std::ofstream(dir + "/in.txt", std::ios::binary) << input;
    int silent[2] = {-1, -1};
    // The pipe is made before the fork so that the child inherits it. Nothing is written to it and
    // its write end stays open, so a read blocks instead of seeing the end of input.
    if (stop_signal && pipe(silent) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KESTROVA_HEADLESS", "1", 1);
        unsetenv("KESTROVA_SCREEN_DUMP");
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1); // never the user's own files
        const int in = stop_signal ? silent[0] : open((dir + "/in.txt").c_str(), O_RDONLY);
        const int out = open((dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Error output gets its own file, because the tests compare standard output exactly and
        // split it at its prompts.
        const int err = open((dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        const std::string pram = dir + "/PRAM";
        execl(KESTROVA_BINARY, "kestrova", "-D", "-r", DEBUG_PROGRAM_ROM, "-p", pram.c_str(),
              (char *)nullptr);
        // Reached only when execl fails. _exit ends the child at once, so it neither goes on as a
        // second copy of the test runner nor flushes the stdio buffers it inherited.
        _exit(127);
    }
    // A guard against a hung run, not a measurement.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    bool signalled = false;
    // With WNOHANG, waitpid returns 0 while the child still runs, which leaves room in the loop
    // for the signal and the deadline.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        // The prompt shows that startup is over, so the signal meets a debugger waiting for a
        // line. The flag keeps it to a single signal, although later turns of the loop find the
        // same prompt.
        if (stop_signal && !signalled &&
            read_file(dir + "/out.txt").find('>') != std::string::npos) {
            kill(pid, stop_signal);
            signalled = true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // This wait blocks until the killed child is reaped, so it no longer writes to the
            // files read below.
            waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!r.timed_out && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (stop_signal) {
        close(silent[0]);
        close(silent[1]);
    }
    r.out = read_file(dir + "/out.txt");
    r.pram_saved = std::filesystem::file_size(dir + "/PRAM") == 256;
    std::filesystem::remove_all(dir);
    return r;
}

// What each prompt was answered with: the text between two prompts. A
// prompt is a '>' at the start of a line or right after another prompt (the
// help text has '>' inside its lines).
std::vector<std::string> replies(const std::string &out) {
    // N prompts give N + 1 parts: part 0 is what was printed before the first prompt, and part i
    // answers command i. For example "dump\n>" gives "dump\n" and "".
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t p = 0; p < out.size(); p++) {
        // The commands are not echoed, so a command that prints nothing leaves two prompts side by
        // side. The second must count too, or the later replies would shift by one.
        if (out[p] != '>' || (p > 0 && out[p - 1] != '\n' && out[p - 1] != '>')) continue;
        parts.push_back(out.substr(start, p - start));
        start = p + 1;
    }
    // The tail is kept even when empty, so tests can check that nothing followed the last prompt.
    parts.push_back(out.substr(start));
    return parts;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The instruction a state dump stopped at: the line before "next PC".
std::string stopped_at(const std::string &dump) {
    const std::vector<std::string> l = lines_of(dump);
    // Starts at 1 because the match looks back one line. The first 8 characters of that line are
    // the address in hex.
    for (size_t i = 1; i < l.size(); i++)
        if (l[i].rfind("next PC: ", 0) == 0) return l[i - 1].substr(0, 8);
    // An empty result matches no address, so a reply without a state dump fails the comparison.
    return "";
}

// A failed ASSERT here leaves only this helper and the calling test goes on. That is why the tests
// assert the number of replies themselves before indexing them.
void expect_clean_end(const session &s) {
    ASSERT_FALSE(s.timed_out) << s.out.substr(0, 4000);
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(s.pram_saved);
}

TEST(DebuggerSession, StartsBeforeTheFirstInstructionAndListsAndDumpsWithContinuations) {
    const session s = run_session("d\nd\nm\nm\nq\n");
    expect_clean_end(s);
    const std::vector<std::string> r = replies(s.out);
    ASSERT_EQ(r.size(), 6u) << s.out;
    EXPECT_NE(r[0].find("A7: 003f0000 \n"), std::string::npos) << r[0];
    EXPECT_NE(r[0].find("00440000: 31fc ff0e 0000 70ff 4eba MOVE.W #$ff0e,$00000000\n"
                        "next PC: 00440006\n"),
              std::string::npos)
        << r[0];

    // d goes on after the instruction the stop showed; a second d after the first.
    const std::vector<std::string> first = lines_of(r[1]), second = lines_of(r[2]);
    ASSERT_EQ(first.size(), 10u) << r[1];
    EXPECT_EQ(first[0], "00440006: 70ff 4eba 00f6 7203 5282 MOVE.L #$ffffffff,D0");
    // The displacement counts from the extension word: 0044000a + f6 = 00440100.
    EXPECT_EQ(first[1], "00440008: 4eba 00f6 7203 5282 51c9 JSR.L (PC,$00f6) == $00440100");
    EXPECT_EQ(first[4], "00440010: 51c9 fffc 383c 3000 5385 DBF .W D1,#$fffc == 0044000e "
                        "(FALSE)");
    EXPECT_EQ(first[8], "0044001e: 4ef8 0000 0000 0000 0000 JMP.L $00000000");
    ASSERT_EQ(second.size(), 10u) << r[2];
    // The first listing's last two instructions take four bytes each, from 0044001e and 00440022,
    // so the next one begins at 00440026.
    EXPECT_EQ(second[0].substr(0, 10), "00440026: ") << "the second d goes on";

    const std::vector<std::string> mem1 = lines_of(r[3]), mem2 = lines_of(r[4]);
    ASSERT_EQ(mem1.size(), 16u);
    // Address 0 still reads zero because the program's first instruction, which stores ff0e there,
    // has not run yet.
    std::string zeros = "00000000 ";
    for (int i = 0; i < 16; i++)
        zeros += "0000 ";
    EXPECT_EQ(mem1[0], zeros);
    EXPECT_EQ(mem1[15].substr(0, 9), "000001e0 ");
    ASSERT_EQ(mem2.size(), 16u);
    EXPECT_EQ(mem2[0].substr(0, 9), "00000200 ") << "the second m goes on at 0x200";
}

TEST(DebuggerSession, StepsAndStepsOverASubroutineCallAndALoop) {
    // t, t: to the JSR; z: over the call; z, z: to the DBRA; z: over the loop.
    const session s = run_session("t\nt\nz\nz\nz\nz\nH\nq\n");
    expect_clean_end(s);
    const std::vector<std::string> r = replies(s.out);
    // Eight commands make nine parts. The stop at startup is part 0, so parts 0 to 6 are the seven
    // stops and part 7 is the history.
    ASSERT_EQ(r.size(), 9u) << s.out;
    const char *stops[] = {"00440000", "00440006", "00440008", "0044000c",
                           "0044000e", "00440010", "00440014"};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(stopped_at(r[size_t(i)]), stops[i]) << r[size_t(i)];
    EXPECT_NE(r[3].find("D6: 00000001"), std::string::npos) << "the subroutine ran\n" << r[3];
    // D1 starts at 3 and DBF loops until its low word passes zero to ffff, so the body runs four
    // times and D2 ends at 4.
    EXPECT_NE(r[6].find("D0: ffffffff D1: 0000ffff D2: 00000004"), std::string::npos)
        << "the loop ran to its end\n"
        << r[6];
    // The history lists every stop, oldest first.
    const std::vector<std::string> h = lines_of(r[7]);
    ASSERT_EQ(h.size(), 7u) << r[7];
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(h[size_t(i)].substr(0, 8), stops[i]);
}

TEST(DebuggerSession, HistoryBeforeAnyStepListsTheStopItself) {
    const session s = run_session("H\nq\n");
    expect_clean_end(s);
    const std::vector<std::string> r = replies(s.out);
    ASSERT_EQ(r.size(), 3u) << s.out;
    EXPECT_EQ(r[1], "00440000: 31fc ff0e 0000 70ff 4eba MOVE.W #$ff0e,$00000000\n");
}

TEST(DebuggerSession, HistoryKeepsTheLast9999OfTenThousandStops) {
    std::string input;
    for (int i = 0; i < 9999; i++)
        input += "t\n";
    // Counts are read as hex: 2710 is 10000, one more than the history holds. The stop at startup
    // and the 9999 steps make the ten thousand stops.
    input += "H 2710\nH\nq\n";
    const session s = run_session(input);
    expect_clean_end(s);
    const std::vector<std::string> r = replies(s.out);
    ASSERT_EQ(r.size(), 10003u);
    const std::vector<std::string> all = lines_of(r[10000]);
    ASSERT_EQ(all.size(), 9999u);
    EXPECT_EQ(all.front().substr(0, 8), "00440006") << "the first stop was dropped";
    EXPECT_EQ(all.back().substr(0, 8), stopped_at(r[9999]));
    const std::vector<std::string> ten = lines_of(r[10001]);
    ASSERT_EQ(ten.size(), 10u);
    // H without a count must show the same last ten entries as the full listing.
    EXPECT_TRUE(std::equal(ten.begin(), ten.end(), all.end() - 10));
}

TEST(DebuggerSession, RunToAddressWithoutAnAddressRunsToZero) {
    const session s = run_session("f\nq\n");
    expect_clean_end(s);
    const std::vector<std::string> r = replies(s.out);
    ASSERT_EQ(r.size(), 3u) << s.out;
    EXPECT_NE(r[1].find("00000000: ff0e 0000 0000 0000 0000 ILLEGAL.L \nnext PC: 00000002\n"),
              std::string::npos)
        << r[1];
    // The second loop counts D4 down from 3000 hex and so runs 3001 times, taking 1 from D5 each
    // time: 0 - 3001 = ffffcfff.
    EXPECT_NE(r[1].find("D4: 0000ffff D5: ffffcfff"), std::string::npos) << r[1];
}

TEST(DebuggerSession, EndOfInputLetsTheProgramRunToItsEnd) {
    const session s = run_session("r\n");
    expect_clean_end(s);
    const std::vector<std::string> r = replies(s.out);
    ASSERT_EQ(r.size(), 3u) << s.out;
    EXPECT_EQ(r[2], "") << "nothing after the end of input";
}

TEST(DebuggerSession, QuitEndsInOrderWithParameterRamSaved) {
    const session s = run_session("q\nr\n");
    expect_clean_end(s);
    // Only the dump at startup and the empty text after the first prompt. Had r been read, there
    // would be a third part.
    EXPECT_EQ(replies(s.out).size(), 2u) << "nothing is read after q\n" << s.out;
}

TEST(DebuggerSession, StopSignalWhileWaitingForALineEndsInOrder) {
    for (int sig : {SIGINT, SIGTERM}) {
        // The input string plays no part here, as standard input is the silent pipe.
        const session s = run_session("", sig);
        expect_clean_end(s);
        EXPECT_EQ(replies(s.out).size(), 2u) << s.out;
    }
}

TEST(DebuggerSession, HelpUnknownCommandsAndEmptyLines) {
    const session s = run_session("h\n?\nx\n\nQ\nq\n");
    expect_clean_end(s);
    const std::vector<std::string> r = replies(s.out);
    ASSERT_EQ(r.size(), 7u) << s.out;
    const std::string help = "          HELP for Kestrova Debugger\n"
                             "         ----------------------------\n\n"
                             "  g: <address>          Start execution at the current address or "
                             "<address>\n"
                             "  r:                    Dump state of the CPU\n"
                             "  m <address> <lines>:  Memory dump starting at <address>\n"
                             "  d <address> <lines>:  Disassembly starting at <address>\n"
                             "  t:                    Step one instruction\n"
                             "  z:                    Step through one instruction - useful for "
                             "JSR, DBRA etc\n"
                             "  f <address>:          Step forward until PC == <address>\n"
                             "  H <count>:            Show PC history <count> instructions\n"
                             "  h,?:                  Show this help page\n"
                             "  q:                    Quit the emulator. You don't want to use "
                             "this command.\n\n"
                             "  b <address>:          Set a breakpoint at <address>, or list the "
                             "breakpoints\n"
                             "  c <address>:          Clear the breakpoint at <address>\n\n";
    EXPECT_EQ(r[1], help);
    EXPECT_EQ(r[2], help);
    // A command it does not know is said in one line, with the help's title
    // under it; an empty line only gives the prompt again.
    const std::string unknown = "Unknown command \"x\" (h or ? shows the help):\n"
                                "          HELP for Kestrova Debugger\n";
    EXPECT_EQ(r[3], unknown);
    EXPECT_EQ(r[4], "");
    EXPECT_EQ(r[5], "Unknown command \"Q\" (h or ? shows the help):\n"
                    "          HELP for Kestrova Debugger\n")
        << "commands are case-sensitive: Q is not q";
    for (const std::string &line : lines_of(s.out))
        EXPECT_LE(line.size(), 79u) << line;
}

TEST(DebuggerSession, BreakpointsStopTheRunningProgram) {
    const session s =
        run_session("b 440010\nb\ng\ng\nc 440010\nb\nb 44001e\ng 440014\nc 44001e\ng\n");
    expect_clean_end(s);
    const std::vector<std::string> r = replies(s.out);
    ASSERT_EQ(r.size(), 11u) << s.out;
    EXPECT_EQ(r[1], "Breakpoint at 00440010\n");
    EXPECT_EQ(r[2], "Breakpoint at 00440010\n");
    EXPECT_EQ(r[3].rfind("Stopped at breakpoint 00440010\n", 0), 0u) << r[3];
    // The breakpoint is on the DBF, after the addition to D2, so the first stop shows 1. The next
    // g must get past the breakpoint it stands on and go round once more to show 2.
    EXPECT_NE(r[3].find("D2: 00000001"), std::string::npos) << r[3];
    EXPECT_EQ(stopped_at(r[3]), "00440010");
    EXPECT_NE(r[4].find("D2: 00000002"), std::string::npos) << "stops again in the loop\n" << r[4];
    EXPECT_EQ(r[5], "Breakpoint at 00440010 cleared\n");
    EXPECT_EQ(r[6], "No breakpoints\n");
    // g with an address starts there: the short loop was left unfinished.
    EXPECT_EQ(stopped_at(r[8]), "0044001e") << r[8];
    // D1 is still 2, as the jump to 00440014 skipped the remaining passes, while D4 and D5 below
    // show that the second loop ran in full.
    EXPECT_NE(r[8].find("D0: ffffffff D1: 00000002 D2: 00000002"), std::string::npos) << r[8];
    EXPECT_NE(r[8].find("D4: 0000ffff D5: ffffcfff"), std::string::npos) << r[8];
    // With its breakpoint cleared, the last g runs the program to its own end, so no stop and no
    // further prompt follow.
    EXPECT_EQ(r[10], "");
}

} // namespace
