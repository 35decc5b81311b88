// LoadFrameDefs over generated protocol files of 1000 and 10000 definitions:
// the time per definition should not grow with the file.
#include <benchmark/benchmark.h>

#include "bench/protocol_dir.h"
#include "protocol/frame_def.h"

namespace {

void BM_LoadFrameDefs(benchmark::State &state) {
    const int definitions = static_cast<int>(state.range(0));
    const std::u16string dir = bench::ProtocolDir16(definitions);
    for (auto _ : state) {
        FrameDef *list = LoadFrameDefs(dir.c_str(), 0);
        if (!list) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(list);
        FreeFrameList(list);
    }
    state.SetItemsProcessed(state.iterations() * definitions);
    // Seconds per definition, shown with an SI prefix (u: microseconds).
    state.counters["per_def"] = benchmark::Counter(
        definitions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LoadFrameDefs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
