// Google Benchmark timings of host-side work outside guest execution: the
// CPU tables built at every start, and the screen refresh of each frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "cpu/newcpu.h"

namespace {

// build_cpu_tables announces itself on standard output every time; the
// announcement would bury the report.
class quiet_stdout {
  public:
    quiet_stdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }

  private:
    int saved_;
};

void build_cpu_tables_at_start(benchmark::State &state) {
    quiet_stdout quiet;
    for (auto _ : state) {
        build_cpu_tables();
        benchmark::DoNotOptimize(opcode_handlers[0x4E75]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(build_cpu_tables_at_start)->Unit(benchmark::kMillisecond);

// ---- screen refresh: NOT BUILT YET ----
// When the 60 Hz frame work exists, time here the conversion of the 1-bit
// Macintosh screen into the window's bitmap: a frame where every line
// changed, and a frame where none did (the common case).

} // namespace

BENCHMARK_MAIN();
