// CDATA word writes to a single-frame definition: writes per second, and the
// time from the write call to the frame at a virtual-bus peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/data_area/bus_link.h"

namespace {

BusLink g;
FrameDef *gDef;

void BM_WriteWords(benchmark::State &state) {
    DataStep step = BusWordStep();
    uint16_t w = 0;
    for (auto _ : state) {
        ++w;
        benchmark::DoNotOptimize(WriteDataArea(g.link, &g.state, gDef, &step, &w, 1));
        // Keep the peer's queue from overflowing; a frame is there at once.
        CanMsg m;
        VbusPeerRecv(g.peer, &m, 100);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteWords)->UseRealTime()->MinTime(1.0);

void BM_WriteToPeer(benchmark::State &state) {
    DataStep step = BusWordStep();
    uint16_t w = 0;
    std::vector<double> us;
    int64_t missing = 0;
    for (auto _ : state) {
        ++w;
        const auto t0 = std::chrono::steady_clock::now();
        WriteDataArea(g.link, &g.state, gDef, &step, &w, 1);
        CanMsg m;
        const int got = VbusPeerRecv(g.peer, &m, 100);
        const auto t1 = std::chrono::steady_clock::now();
        if (!got || m.Data[0] != uint8_t(w >> 8) || m.Data[1] != uint8_t(w)) missing++;
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    state.counters["missing"] = double(missing);
}
BENCHMARK(BM_WriteToPeer)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    gDef = BusLinkAddDef(&g, 0x300, 0x280);
    if (!gDef) return 1;
    gDef->PartInfo.OperType = 1;
    if (!BusLinkStart(&g)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    BusLinkStop(&g);
    benchmark::Shutdown();
    return 0;
}
