// The host build of the benchmark workloads: prints the checksum that the
// 68000 image of the same workload must leave on its screen, as
// "<name> <8 hex digits>", for the named workloads or all of them.
#include <cstdio>
#include <cstring>

#include "workloads/workload.h"

namespace {

struct workload {
    const char *name;
    uint32_t (*run)();
};

constexpr workload workloads[] = {
    {"mixed", bench_mixed},       {"memory", bench_memory}, {"branchy", bench_branchy},
    {"compiler", bench_compiler}, {"idle", bench_idle},
};

} // namespace

int main(int argc, char **argv) {
    int status = 0;
    for (const workload &w : workloads) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; i++)
            wanted |= std::strcmp(argv[i], w.name) == 0;
        if (wanted) std::printf("%s %08x\n", w.name, unsigned(w.run()));
    }
    for (int i = 1; i < argc; i++) {
        bool known = false;
        for (const workload &w : workloads)
            known |= std::strcmp(argv[i], w.name) == 0;
        if (!known) {
            std::fprintf(stderr, "No workload %s.\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
