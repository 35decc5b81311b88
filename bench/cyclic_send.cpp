// The driver's own cyclic sends: the CPU the driver takes with N cyclic
// definitions at 10 ms on an otherwise idle virtual bus (as a share of one
// core, beside the link idle without any), and the period each frame keeps
// at a peer of the virtual bus (p50, p99, max, mean, in ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <thread>
#include <vector>

#include "tests/data_area/bus_link.h"

namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct CyclicRig {
    BusLink bus;
    bool Start(int count, int32_t cycleMs) {
        for (int i = 0; i < count; ++i) {
            FrameDef *def = BusLinkAddDef(&bus, 0x100 + uint32_t(i), 0x7F0);
            if (!def) return false;
            FrameOptions *o = AddFrameOptions(def);
            if (!o) return false;
            o->Cycle = cycleMs;
            o->CycleCounter = 1;
        }
        // A read definition, so that a link without cyclic ones still has a
        // definition and runs its receive thread.
        if (!BusLinkAddDef(&bus, 0x7F1, 0x7F2)) return false;
        return BusLinkStart(&bus);
    }
    ~CyclicRig() { BusLinkStop(&bus); }
};

// Process CPU over the window while nothing but the driver runs (the peer
// node of the rig only queues and drops what it is sent).
void BM_CyclicCpu(benchmark::State &state) {
    const int count = int(state.range(0));
    CyclicRig rig;
    if (!rig.Start(count, 10)) {
        state.SkipWithError("the link did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu += ProcessCpuSeconds() - c0;
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    state.counters["cpu_pct_of_one_core"] = 100.0 * cpu / wall;
    state.counters["frames_per_s"] = count * 100.0;
}
BENCHMARK(BM_CyclicCpu)->Arg(0)->Arg(100)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> &v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// The periods a peer sees, frame by frame of each identifier, over 5 s.
void BM_CyclicJitter(benchmark::State &state) {
    const int count = int(state.range(0));
    const int32_t cycle = int32_t(state.range(1));
    CyclicRig rig;
    if (!rig.Start(count, cycle)) {
        state.SkipWithError("the link did not start");
        return;
    }
    std::vector<double> periods;
    for (auto _ : state) {
        std::map<uint32_t, Clock::time_point> last;
        const auto end = Clock::now() + std::chrono::seconds(5);
        CanMsg m;
        while (Clock::now() < end) {
            if (VbusPeerRecv(rig.bus.peer, &m, 50) != 1 || m.Id >= 0x100 + uint32_t(count)) continue;
            const auto now = Clock::now();
            auto it = last.find(m.Id);
            if (it != last.end()) periods.push_back(std::chrono::duration<double, std::milli>(now - it->second).count());
            last[m.Id] = now;
        }
    }
    double sum = 0;
    for (double p : periods) sum += p;
    state.counters["mean_ms"] = periods.empty() ? 0 : sum / double(periods.size());
    state.counters["p50_ms"] = Percentile(periods, 0.50);
    state.counters["p99_ms"] = Percentile(periods, 0.99);
    state.counters["max_ms"] = periods.empty() ? 0 : periods.back();
    state.counters["periods"] = double(periods.size());
}
BENCHMARK(BM_CyclicJitter)->Args({100, 10})->Args({1, 10})->Args({1, 100})->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
