// Google Benchmark timings of host-side work outside guest execution: the
// CPU tables built at every start, and the screen refresh of every frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "cpu/newcpu.h"
#include "platform/diagnostics.h"
#include "shell/screen_refresh.h"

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
        diag_finish(); // the count of the repeated announcement goes to /dev/null too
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
BENCHMARK(build_cpu_tables_at_start)->Unit(benchmark::kMicrosecond);

// ---- screen refresh, once a frame ----

// The frame buffer as the refresh reads it: 43 blocks of 8 lines, the last
// two lines past the screen included.
constexpr size_t screen_source_bytes = size_t(screen_blocks) * 8 * 64;

void draw_nothing(int) {}

// Every block changed since the last frame: the two screens alternate.
void refresh_every_block_changed(benchmark::State &state) {
    std::vector<uint8_t> screens[2] = {std::vector<uint8_t>(screen_source_bytes, 0x55),
                                       std::vector<uint8_t>(screen_source_bytes, 0xAA)};
    std::vector<uint8_t> bitmap(size_t(bitmap_width) * bitmap_height);
    build_pixel_table();
    int frame = 0;
    for (auto _ : state) {
        refresh_screen(screens[frame++ & 1].data(), bitmap.data(), draw_nothing);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(refresh_every_block_changed)->Unit(benchmark::kMicrosecond);

// Nothing changed (the common frame): only the checksums, and the block
// whose age is up.
void refresh_nothing_changed(benchmark::State &state) {
    std::vector<uint8_t> screen(screen_source_bytes, 0x3C);
    std::vector<uint8_t> bitmap(size_t(bitmap_width) * bitmap_height);
    build_pixel_table();
    for (auto _ : state) {
        refresh_screen(screen.data(), bitmap.data(), draw_nothing);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(refresh_nothing_changed)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
