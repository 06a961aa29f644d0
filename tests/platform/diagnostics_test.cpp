// The diagnostics writer: repeats counted instead of shown, output that
// nobody reads never blocks a writer or the end of a run, and a failed write
// is remembered for the exit status.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/diagnostics.h"

namespace {

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// The repeat and share windows on a clock that stands still, so that no
// second begins in the middle of a test; each starts with nothing shown.
int64_t still_clock() {
    return 1000000000;
}

class Diagnostics : public ::testing::Test {
  protected:
    void SetUp() override {
        diag_set_window_clock(still_clock);
        diag_finish(); // what came before is said, and forgotten
    }
    void TearDown() override {
        diag_finish();
        diag_set_window_clock(nullptr);
        diag_new_guest_share();
    }
};

// The guest's lines, all different, beyond their share a second are only
// counted and the count said; the program's own lines always go out.
TEST_F(Diagnostics, GuestLinesBeyondTheirShareAreCounted) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; i++) {
        diag_guest_printf(diag_err, "Illegal instruction: 4afc at %08x\n", 0x400000 + 2 * i);
        if (i == 500) diag_print(diag_err, "Our own line\n");
    }
    diag_finish();
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    int shown = 0, own = 0;
    unsigned long counted = 0;
    for (const std::string &l : lines) {
        unsigned long n = 0;
        if (l.rfind("Illegal instruction: ", 0) == 0)
            shown++;
        else if (l == "Our own line")
            own++;
        else if (std::sscanf(l.c_str(), "%lu messages not shown", &n) == 1)
            counted += n;
        else
            ADD_FAILURE() << l;
    }
    EXPECT_EQ(own, 1);
    // One second's share, and the rest in the count.
    EXPECT_EQ(shown, diag_guest_lines_shown);
    EXPECT_EQ(counted, 1000u - diag_guest_lines_shown);
}

// A guest cycling over more different lines than its share: the line shown
// last comes again only after lines not shown, so it is never counted as a
// repeat of the one before.
TEST_F(Diagnostics, ALineAfterHiddenOnesIsNoRepeat) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2000; i++)
        diag_guest_printf(diag_err, "Illegal instruction: 4afc at %08x\n",
                          0x404000 + 2 * (i % 200));
    diag_finish();
    unsigned long shown = 0, counted = 0;
    for (const std::string &l : lines_of(testing::internal::GetCapturedStderr())) {
        unsigned long n = 0;
        if (l.rfind("Illegal instruction: ", 0) == 0)
            shown++;
        else if (std::sscanf(l.c_str(), "%lu messages not shown", &n) == 1)
            counted += n;
        else
            ADD_FAILURE() << l;
    }
    EXPECT_EQ(shown + counted, 2000u);
}

TEST_F(Diagnostics, RepeatsAreCountedAndSaidOnce) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; i++)
        diag_print(diag_err, "Illegal instruction: 4afc at 00400010\n");
    diag_print(diag_err, "Another line\n");
    for (int i = 0; i < 3; i++)
        diag_print(diag_err, "A short run\n");
    diag_finish();
    const std::vector<std::string> lines = lines_of(testing::internal::GetCapturedStderr());
    std::vector<std::string> expected(diag_repeats_shown, "Illegal instruction: 4afc at 00400010");
    expected.push_back("(last message repeated " + std::to_string(1000 - diag_repeats_shown) +
                       " times)");
    expected.push_back("Another line");
    expected.insert(expected.end(), 3, "A short run");
    EXPECT_EQ(lines, expected);
}

// Standard error on a pipe nobody reads: writing goes on without waiting,
// the end of the run does not wait for the reader either, and once somebody
// reads, the lines come out in order, with the count of those dropped.
TEST_F(Diagnostics, BlockedOutputNeverStallsTheWriter) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const int saved = dup(2);
    dup2(p[1], 2);
    constexpr int count = 40000; // far more than the pipe and the queue hold
    for (int i = 0; i < count; i++)
        diag_printf(diag_err, "line %d\n", i);
    diag_finish();

    std::string text;
    char buffer[65536];
    const std::string lost = " messages lost: the output was blocked)\n";
    while (text.size() < lost.size() ||
           text.compare(text.size() - lost.size(), lost.size(), lost)) {
        pollfd in{p[0], POLLIN, 0};
        ASSERT_EQ(poll(&in, 1, 10000), 1) << "the writer stopped";
        const ssize_t n = read(p[0], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        text.append(buffer, size_t(n));
    }
    dup2(saved, 2);
    close(saved);
    close(p[0]);
    close(p[1]);

    const std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 2u);
    int previous = -1;
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        const int n = std::stoi(lines[i].substr(5));
        EXPECT_GT(n, previous) << lines[i];
        previous = n;
    }
    const int shown = int(lines.size()) - 1;
    std::string said = "(";
    said += std::to_string(count - shown);
    said.append(lost, 0, lost.size() - 1);
    EXPECT_EQ(lines.back(), said);
}

TEST_F(Diagnostics, AFailedWriteIsRemembered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the writer thread may exist
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_IGN);
            int p[2];
            if (pipe(p) != 0) _exit(9);
            close(p[0]);
            dup2(p[1], 1);
            diag_print(diag_out, "nobody reads this\n");
            _exit(diag_write_failed() ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

} // namespace
