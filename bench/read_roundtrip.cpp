// A CDATA word read of a request/response definition (bTime 1, TransType 1)
// while a virtual-bus peer plays the device, from 1, 4 and 16 host threads,
// each on its own definition:
// - unpaced: the device answers every request at once;
// - paced: the device answers one request per 220 us, about what one
//   request/answer exchange of 8-byte frames takes on a 1 Mbit/s bus, so
//   readers queue behind the bus as they would on a real one.
// Counters: duration of one read (median, p99, averaged over the threads),
// reads per second (items_per_second), per read the CPU time of the whole
// process (readers, receive thread and device together) and its context
// switches, and the device's achieved time per answer (device_us_per_answer:
// the pace it kept in the paced rows, where readers keep it busy). The rows'
// repetitions run in random order (bench/interleaved.h).
#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/interleaved.h"
#include "can/recv_table.h"
#include "tests/data_area/bus_link.h"

namespace {

constexpr int kDefs = 16;
constexpr int64_t kBusExchangeUs = 220;
BusLink g;
#define BENCH_LINK (g.link)
FrameDef *gDefs[kDefs];
std::atomic<bool> gAnswering{true};
std::atomic<int64_t> gPaceUs{0};
std::atomic<int64_t> gAnswers{0};

int64_t NowNs(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits until the monotonic time due (ns): asleep until 50 us before it,
// then spinning, so that neither the timer's slack nor the wake-up's
// latency stretches the pace.
void WaitUntil(int64_t due) {
    const int64_t wake = due - 50000;
    if (NowNs(CLOCK_MONOTONIC) < wake) {
        timespec at{time_t(wake / 1000000000), long(wake % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    while (NowNs(CLOCK_MONOTONIC) < due) {
    }
}

// The device: every request 0x600 + i is answered with 0x580 + i, the first
// word counting the answers; paced, one answer per gPaceUs, by absolute
// deadlines: a request that was already waiting is answered one pace after
// the answer before it, one that finds the device idle one pace after it
// came.
void Answer() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    uint16_t count = 0;
    int64_t due = 0;
    while (gAnswering) {
        CanMsg m;
        const bool waiting = VbusPeerRecv(g.peer, &m, 0) == 1;
        if (!waiting && !VbusPeerRecv(g.peer, &m, 10)) continue;
        if (const int64_t pace = gPaceUs.load()) {
            due = (waiting ? due : std::max(due, NowNs(CLOCK_MONOTONIC))) + pace * 1000;
            WaitUntil(due);
        }
        m.Id -= 0x80;
        m.Len = 8;
        ++count;
        m.Data[0] = uint8_t(count >> 8);
        m.Data[1] = uint8_t(count);
        VbusPeerSend(g.peer, &m);
        gAnswers.fetch_add(1);
    }
}

void Percentiles(benchmark::State &state, std::vector<double> &us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    const auto avg = benchmark::Counter::kAvgThreads;
    state.counters["median_us"] = benchmark::Counter(us[us.size() / 2], avg);
    state.counters["p99_us"] = benchmark::Counter(us[std::min(us.size() - 1, us.size() * 99 / 100)], avg);
}

// Process CPU time and context switches, taken by thread 0 around the run
// (the threads start and end their loops together).
struct ProcessUse {
    int64_t CpuNs;
    long Switches;
    int64_t WallNs;
    int64_t Answers;
    static ProcessUse Now() {
        rusage ru;
        getrusage(RUSAGE_SELF, &ru);
        return {NowNs(CLOCK_PROCESS_CPUTIME_ID), ru.ru_nvcsw + ru.ru_nivcsw, NowNs(CLOCK_MONOTONIC), gAnswers.load()};
    }
};

void PerRead(benchmark::State &state, const ProcessUse &before) {
    if (state.thread_index() != 0) return;
    const ProcessUse after = ProcessUse::Now();
    const double reads = double(state.iterations()) * state.threads();
    if (reads <= 0) return;
    state.counters["cpu_us_per_read"] = double(after.CpuNs - before.CpuNs) / 1000.0 / reads;
    state.counters["switches_per_read"] = double(after.Switches - before.Switches) / reads;
    if (after.Answers > before.Answers)
        state.counters["device_us_per_answer"] =
            double(after.WallNs - before.WallNs) / 1000.0 / double(after.Answers - before.Answers);
}

// Each read waits for the answer to its own request, also when the answer to
// the previous one was stored in the same tick as the send: "earlier" counts
// reads that returned the previous read's answer and stays 0. With
// fresh_only the entry's StoreTick is also cleared before each read, which
// no longer changes what counts; it stays as the comparison.
void ReadLoop(benchmark::State &state, bool freshOnly, int64_t paceUs) {
    gPaceUs.store(paceUs);
    FrameDef *def = gDefs[state.thread_index() % kDefs];
    const uint32_t key = ResponseKey(def);
    DataStep step = BusWordStep();
    std::vector<double> us;
    us.reserve(100000);
    int64_t failed = 0, earlier = 0;
    uint16_t previous = 0;
    const ProcessUse before = ProcessUse::Now();
    for (auto _ : state) {
        if (freshOnly) ClearRecvStoreTick(key, BENCH_LINK);
        uint16_t w = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const int ok = ReadDataArea(BENCH_LINK, &g.state, def, &step, &w, 1);
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        if (!ok) failed++;
        if (w == previous) earlier++;
        previous = w;
    }
    PerRead(state, before);
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(double(failed));
    state.counters["earlier"] = benchmark::Counter(double(earlier));
    Percentiles(state, us);
}

void BM_ReadRoundtrip(benchmark::State &state) { ReadLoop(state, false, 0); }
void BM_ReadRoundtripPaced(benchmark::State &state) { ReadLoop(state, false, kBusExchangeUs); }
void BM_ReadRoundtripFresh(benchmark::State &state) { ReadLoop(state, true, 0); }
BENCHMARK(BM_ReadRoundtrip)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReadRoundtripPaced)->Threads(1)->Threads(4)->Threads(16)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReadRoundtripFresh)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char **argv) {
    bench::InitializeInterleaved(argc, argv, 3);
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
