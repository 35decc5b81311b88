// A CDATA word read of a request/response definition (bTime 1, TransType 1)
// while a virtual-bus peer answers every request frame at once: duration of
// one read (median, p99) and reads per second from 1 and 8 host threads over
// 8 definitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "can/recv_table.h"
#include "tests/data_area/bus_link.h"

namespace {

constexpr int kDefs = 8;
BusLink g;
FrameDef *gDefs[kDefs];
std::atomic<bool> gAnswering{true};

// The device: every request 0x600 + i is answered with 0x580 + i, the first
// word counting the answers.
void Answer() {
    uint16_t count = 0;
    while (gAnswering) {
        CanMsg m;
        if (!VbusPeerRecv(g.peer, &m, 10)) continue;
        m.Id -= 0x80;
        m.Len = 8;
        ++count;
        m.Data[0] = uint8_t(count >> 8);
        m.Data[1] = uint8_t(count);
        VbusPeerSend(g.peer, &m);
    }
}

void Percentiles(benchmark::State &state, std::vector<double> &us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    const auto avg = benchmark::Counter::kAvgThreads;
    state.counters["median_us"] = benchmark::Counter(us[us.size() / 2], avg);
    state.counters["p99_us"] = benchmark::Counter(us[std::min(us.size() - 1, us.size() * 99 / 100)], avg);
}

// Each read waits for the answer to its own request, also when the answer to
// the previous one was stored in the same tick as the send: "earlier" counts
// reads that returned the previous read's answer and stays 0. With
// fresh_only the entry's StoreTick is also cleared before each read, which
// no longer changes what counts; it stays as the comparison.
void ReadLoop(benchmark::State &state, bool freshOnly) {
    FrameDef *def = gDefs[state.thread_index() % kDefs];
    const uint32_t key = ResponseKey(def);
    DataStep step = BusWordStep();
    std::vector<double> us;
    int64_t failed = 0, earlier = 0;
    uint16_t previous = 0;
    for (auto _ : state) {
        if (freshOnly) ClearRecvStoreTick(key, g.link);
        uint16_t w = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const int ok = ReadDataArea(g.link, &g.state, def, &step, &w, 1);
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (!ok) failed++;
        if (w == previous) earlier++;
        previous = w;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(double(failed));
    state.counters["earlier"] = benchmark::Counter(double(earlier));
    Percentiles(state, us);
}

void BM_ReadRoundtrip(benchmark::State &state) { ReadLoop(state, false); }
void BM_ReadRoundtripFresh(benchmark::State &state) { ReadLoop(state, true); }
BENCHMARK(BM_ReadRoundtrip)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ReadRoundtripFresh)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 0; i < kDefs; i++) {
        gDefs[i] = BusLinkAddDef(&g, 0x600 + i, 0x580 + i);
        if (!gDefs[i]) return 1;
        gDefs[i]->outTIME = 1000;
        gDefs[i]->bTime = 1;
        gDefs[i]->TransType = 1;
    }
    if (!BusLinkStart(&g)) return 1;
    std::thread device(Answer);
    benchmark::RunSpecifiedBenchmarks();
    gAnswering = false;
    device.join();
    BusLinkStop(&g);
    benchmark::Shutdown();
    return 0;
}
