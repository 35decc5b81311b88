// HandleRequest round trips on CTRLB and CSBYTE from 1 and 8 host threads.
#include <benchmark/benchmark.h>

#include "bench_request_setup.h"

namespace {

// A local static is constructed once even when eight threads arrive together, so both benchmarks
// and all their threads share one link and state.
BenchRequestSide &Side() {
    static BenchRequestSide side(16);
    return side;
}

// The offset becomes the high word, so 16 gives 0x10 there; the low word carries area in bits 16
// to 23 and type in bits 8 to 15.
uint64_t Address(uint8_t area, uint8_t type, uint32_t address) {
    return uint64_t{address} << 32 | 0xFF000000u | uint32_t{area} << 16 | uint32_t{type} << 8 | 1u;
}

void RoundTrip(benchmark::State &st, uint64_t addr) {
    BenchRequestSide &side = Side();
    uint16_t words[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    auto low = static_cast<uint32_t>(addr), high = static_cast<uint32_t>(addr >> 32);
    for (auto _ : st) {
        HandleRequest(side.Link, &side.State, low, high, 1, words, 8, 0);
        benchmark::DoNotOptimize(HandleRequest(side.Link, &side.State, low, high, 0, words, 8, 0));
    }
    // Each iteration makes two calls, direction 1 and then direction 0.
    st.SetItemsProcessed(st.iterations() * 2);
}

void BM_CtrlbWriteRead8(benchmark::State &st) { RoundTrip(st, Address(AREA_CTRLB, TYPE_BIT, 16)); }
void BM_CsbyteWriteRead8(benchmark::State &st) { RoundTrip(st, Address(AREA_CSBYTE, TYPE_WORD, 0)); }

}  // namespace

BENCHMARK(BM_CtrlbWriteRead8)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CsbyteWriteRead8)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_MAIN();
