// FindPartDef for a covered address over 10 to 10000 definitions, from the
// list head and from a cursor halfway down the list (a request continuing
// after an earlier match); the plain walk of the lookup tests, which parses
// every PartAddr, as baseline.
#include <benchmark/benchmark.h>

#include "bench_request_setup.h"
#include "tests/request/part_walk.h"

namespace {

enum class From { Head, Middle, Walk };

void Lookup(benchmark::State &st, From from) {
    int n = static_cast<int>(st.range(0));
    BenchRequestSide side(n);
    FrameDef *start = side.Link->FrameList;
    uint32_t base = 0;
    if (from == From::Middle) {
        for (int i = 0; i < n / 2; ++i) start = start->Next;
        base = static_cast<uint32_t>(n / 2 * 4);
    }
    const uint32_t span = static_cast<uint32_t>(n * 4) - base;
    uint32_t i = 0;
    for (auto _ : st) {
        DataStep step{};
        step.Type = TYPE_WORD;
        step.Area = AREA_CDATA;
        step.Address = base + (i * 2654435761u) % span;
        FrameDef *cursor = start;
        if (from == From::Walk) {
            benchmark::DoNotOptimize(WalkPartDefs(&cursor, &step, 0));
        } else {
            benchmark::DoNotOptimize(FindPartDef(&side.State, &cursor, &step, 0));
        }
        benchmark::DoNotOptimize(cursor);
        ++i;
    }
}

void BM_FindPartIndexed(benchmark::State &st) { Lookup(st, From::Head); }
void BM_FindPartIndexedFromCursor(benchmark::State &st) { Lookup(st, From::Middle); }
void BM_FindPartWalk(benchmark::State &st) { Lookup(st, From::Walk); }

}  // namespace

BENCHMARK(BM_FindPartIndexed)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FindPartIndexedFromCursor)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FindPartWalk)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
