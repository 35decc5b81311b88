// The slcan backend beside the virtual bus, in one run: a CDATA word read's
// round trip through the driver's link while the device answers every
// request (median, p99) on the virtual bus and through slcan on a pty and
// over TCP (the device emulator of the slcan tests answers); the frames per
// second the slcan channel receives without loss while the emulator sends as
// fast as the line takes them; the CPU its receive uses on an idle bus.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/adapter_tools.h"
#include "tests/adapters/slcan/device_process.h"
#include "tests/data_area/bus_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// The device: 0x600 answered with 0x580.
const char kAnswer[] = "600:580#0102030405060708";

void Percentiles(benchmark::State &state, std::vector<double> &us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void ReadLoop(benchmark::State &state, BusLink &link, FrameDef *def) {
    DataStep step = BusWordStep();
    std::vector<double> us;
    int64_t failed = 0;
    for (auto _ : state) {
        uint16_t w = 0;
        const auto t0 = Clock::now();
        if (!ReadDataArea(link.link, &link.state, def, &step, &w, 1)) failed++;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["failed"] = double(failed);
    Percentiles(state, us);
}

FrameDef *AddReadDef(BusLink &link) {
    FrameDef *def = BusLinkAddDef(&link, 0x600, 0x580);
    if (def) def->outTIME = 1000, def->bTime = 1, def->TransType = 1;
    return def;
}

void BM_ReadRoundtripVirtual(benchmark::State &state) {
    BusLink link;
    FrameDef *def = AddReadDef(link);
    if (!def || !BusLinkStart(&link)) {
        state.SkipWithError("the link did not start");
        BusLinkStop(&link);
        return;
    }
    std::atomic<bool> answering{true};
    std::thread device([&] {
        CanMsg m;
        while (answering)
            if (VbusPeerRecv(link.peer, &m, 10) == 1 && m.Id == 0x600) {
                m.Id = 0x580;
                VbusPeerSend(link.peer, &m);
            }
    });
    ReadLoop(state, link, def);
    answering = false;
    device.join();
    BusLinkStop(&link);
}
BENCHMARK(BM_ReadRoundtripVirtual)->UseRealTime()->MinTime(1.0);

// arg 0: pty, 1: TCP.
void BM_ReadRoundtripSlcan(benchmark::State &state) {
    DeviceProcess dev({state.range(0) ? "--tcp" : "--pty", "--answer", kAnswer});
    BusLink link;
    link.devicePeer = false;  // the emulator answers
    FrameDef *def = AddReadDef(link);
    if (!dev.Started() || !AdapterSetBus(("slcan:" + dev.Port()).c_str()) || !def || !BusLinkStart(&link)) {
        state.SkipWithError((std::string("slcan did not start: ") + AdapterLastError()).c_str());
    } else {
        ReadLoop(state, link, def);
    }
    BusLinkStop(&link);
    AdapterSetBus(nullptr);
}
BENCHMARK(BM_ReadRoundtripSlcan)->ArgName("tcp")->Arg(0)->Arg(1)->UseRealTime()->MinTime(1.0);

// The driver's channel on an emulator.
struct Channel {
    std::unique_ptr<DeviceProcess> dev;
    bool ok = false;
    explicit Channel(bool tcp) : dev(std::make_unique<DeviceProcess>(std::vector<std::string>{tcp ? "--tcp" : "--pty"})) {
        CanChannelConfig cfg{{0, 0, 0, 0, 1000, 0}};
        ok = dev->Started() && AdapterSetBus(("slcan:" + dev->Port()).c_str()) && AdapterOpen(2, 0, 0) &&
             AdapterInit(2, 0, 0, &cfg) && AdapterStart(2, 0, 0);
    }
    ~Channel() {
        AdapterReset(2, 0, 0);
        AdapterClose(2, 0);
        AdapterSetBus(nullptr);
    }
};

// The emulator sends 50000 frames of 8 bytes as fast as the line takes them;
// the channel receives until all came or 2 s pass without one. lost: sent
// but never received; dropped/rejected: the backend's own counts.
void BM_SlcanReceiveRate(benchmark::State &state) {
    Channel ch(state.range(0) != 0);
    if (!ch.ok) {
        state.SkipWithError(AdapterLastError());
        return;
    }
    constexpr int kFrames = 50000;
    int64_t received = 0;
    double seconds = 0;
    for (auto _ : state) {
        int64_t got = 0;
        const auto t0 = Clock::now();
        auto last = t0;
        ch.dev->Tell("flood " + std::to_string(kFrames));
        CanMsg m;
        while (got < kFrames && Clock::now() - last < std::chrono::seconds(2)) {
            if (AdapterReceive(2, 0, 0, &m, 1, 100) == 1) {
                got++;
                last = Clock::now();
            }
        }
        seconds += std::chrono::duration<double>(last - t0).count();
        received += got;
        state.counters["lost"] = double(kFrames - got);
    }
    uint32_t dropped = 0, rejected = 0;
    AdapterBusCounters(&dropped, &rejected);
    state.counters["received_per_s"] = double(received) / seconds;
    state.counters["dropped"] = dropped;
    state.counters["rejected"] = rejected;
}
BENCHMARK(BM_SlcanReceiveRate)->ArgName("tcp")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The receive waits on an idle bus for 3 s, as the driver's thread does.
void BM_SlcanIdleCpu(benchmark::State &state) {
    Channel ch(state.range(0) != 0);
    if (!ch.ok) {
        state.SkipWithError(AdapterLastError());
        return;
    }
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        CanMsg m;
        while (Clock::now() - t0 < std::chrono::seconds(3)) AdapterReceive(2, 0, 0, &m, 1, 1000);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        state.counters["cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
    }
}
BENCHMARK(BM_SlcanIdleCpu)->ArgName("tcp")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
