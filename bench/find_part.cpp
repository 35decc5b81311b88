// FindPartDef for a covered address over 10 to 10000 definitions: with the
// start-up index, and the plain walk that parses every PartAddr as baseline.
#include <benchmark/benchmark.h>

#include "bench_request_setup.h"

namespace {

void Lookup(benchmark::State &st, bool indexed) {
    int n = static_cast<int>(st.range(0));
    BenchRequestSide side(n);
    side.UseIndex(indexed);
    uint32_t i = 0;
    for (auto _ : st) {
        DataStep step{};
        step.Type = TYPE_WORD;
        step.Area = AREA_CDATA;
        step.Address = (i * 2654435761u) % static_cast<uint32_t>(n * 4);
        FrameDef *cursor = side.Link->FrameList;
        benchmark::DoNotOptimize(FindPartDef(side.Link, &side.State, &cursor, &step, 0));
        benchmark::DoNotOptimize(cursor);
        ++i;
    }
}

void BM_FindPartIndexed(benchmark::State &st) { Lookup(st, true); }
void BM_FindPartWalk(benchmark::State &st) { Lookup(st, false); }

}  // namespace

BENCHMARK(BM_FindPartIndexed)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FindPartWalk)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
