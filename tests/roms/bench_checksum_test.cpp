// The short benchmark images run headless must leave on screen the checksum
// that the host build of the same workload source computes. A difference
// means the emulated 68000 computed something else (or the image never
// finished): a correctness check only; speed is `make bench`'s business.
#include <gtest/gtest.h>

#include <cstdio>

#include "headless_run.h"
#include "workloads/workload.h"

namespace {

struct workload_case {
    const char *name;
    uint32_t (*host_checksum)();
};

void PrintTo(const workload_case &w, std::ostream *os) {
    *os << w.name;
}

class BenchChecksum : public testing::TestWithParam<workload_case> {};

std::string hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08x", unsigned(v));
    return s;
}

TEST_P(BenchChecksum, ShortImageMatchesHostBuild) {
    const workload_case &w = GetParam();
    const headless_result run =
        run_headless_rom(rom_image_path(std::string("bench-") + w.name + "-short"), 60);
    ASSERT_FALSE(run.timed_out) << "the image did not end by itself\n"
                                << run.errors.substr(0, 2000);
    EXPECT_EQ(run.exit_status, 0);
    ASSERT_FALSE(run.screen.empty()) << "no screen dump";
    EXPECT_EQ(hex(screen_be32(run)), hex(w.host_checksum())) << run.errors.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Workloads, BenchChecksum,
                         testing::Values(workload_case{"mixed", bench_mixed},
                                         workload_case{"memory", bench_memory},
                                         workload_case{"branchy", bench_branchy},
                                         workload_case{"compiler", bench_compiler}),
                         [](const testing::TestParamInfo<workload_case> &i) {
                             return std::string(i.param.name);
                         });

} // namespace
