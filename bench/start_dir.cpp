// PLC_Init on a protocol directory given on the command line (for example
// one that hmiimport wrote: bench/import_bench.py runs this): start until the
// receive thread runs, then stop.
//   bench_start_dir [benchmark flags] DIR/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/driver_start.h"

namespace {

std::u16string g_dir;

void BM_StartDir(benchmark::State &state) {
    for (auto _ : state) {
        bench::DriverStart d(g_dir);
        if (d.Start() != 1 || !d.WaitRunning()) {
            state.SkipWithError("the driver did not start on the directory");
            break;
        }
        d.Stop();
    }
}

BENCHMARK(BM_StartDir)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_start_dir [benchmark flags] DIR/\n");
        return 2;
    }
    for (const char *p = argv[1]; *p; ++p) g_dir.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
