// The adapter's backends side by side, in one run: a CDATA word read's round
// trip through the driver's link while a device node answers every request
// (median, p99), and for the shared UDP bus the frames per second it receives
// without loss and its CPU use while the bus is idle. The rows' repetitions
// run in random order (bench/interleaved.h): the UDP rate rows load the
// CPUs, which would otherwise favour whichever row comes after them.
//
// The backends are the rows of Buses() below: the virtual bus, the UDP bus,
// slcan on a pty with the device emulator of tests/adapters/slcan answering;
// HMICAN_BENCH_BUSES adds settings ("socketcan:vcan0;udp:239.1.2.3:5000")
// whose device is a node of this library (AdapterNodeOpen). UDP needs a
// multicast route: run it inside tests/adapters/udp/in_netns.sh.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/adapter_tools.h"
#include "bench/interleaved.h"
#include "tests/adapters/slcan/device_process.h"
#include "tests/data_area/bus_link.h"

namespace {

// The device's end of the bus.
struct Peer {
    std::function<bool(CanMsg &, unsigned)> recv;
    std::function<bool(const CanMsg &)> send;
    std::function<void()> close;
};

bool VirtualPeer(const std::string &label, std::string &setting, Peer &p, std::string &) {
    setting = label;
    int h = VbusPeerOpen();
    if (h <= 0) return false;
    p.recv = [h](CanMsg &m, unsigned ms) { return VbusPeerRecv(h, &m, ms) == 1; };
    p.send = [h](const CanMsg &m) { return VbusPeerSend(h, &m) == 1; };
    p.close = [h] { VbusPeerClose(h); };
    return true;
}

bool NodePeer(const std::string &label, std::string &setting, Peer &p, std::string &why) {
    setting = label;
    AdapterNode *n = AdapterNodeOpen(setting.c_str());
    if (!n) return why = AdapterLastError(), false;
    p.recv = [n](CanMsg &m, unsigned ms) { return AdapterNodeRecv(n, &m, ms) == 1; };
    p.send = [n](const CanMsg &m) { return AdapterNodeSend(n, &m) == 1; };
    p.close = [n] { AdapterNodeClose(n); };
    return true;
}

// An slcan adapter on a pty whose device answers 0x600 itself.
bool SlcanDevicePeer(const std::string &, std::string &setting, Peer &p, std::string &why) {
    auto device = std::make_shared<DeviceProcess>(std::vector<std::string>{"--pty", "--answer", "600:580#0102000000000000"});
    if (!device->Started()) return why = "the slcan device emulator did not start", false;
    setting = "slcan:" + device->Port();
    p.recv = [](CanMsg &, unsigned ms) { return std::this_thread::sleep_for(std::chrono::milliseconds(ms)), false; };
    p.send = [](const CanMsg &) { return false; };
    p.close = [device]() mutable { device.reset(); };
    return true;
}

struct Bus {
    std::string label;
    // The device's end; the setting the driver's channel takes.
    bool (*peer)(const std::string &label, std::string &setting, Peer &p, std::string &why);
};

std::vector<Bus> Buses() {
    std::vector<Bus> b = {
        {"virtual", VirtualPeer}, {"udp:239.74.163.3:43114", NodePeer}, {"slcan-pty", SlcanDevicePeer}};
    if (const char *more = std::getenv("HMICAN_BENCH_BUSES")) {
        std::string s = more;
        for (size_t at = 0; at <= s.size();) {
            size_t end = std::min(s.find(';', at), s.size());
            if (end > at) b.push_back({s.substr(at, end - at), NodePeer});
            at = end + 1;
        }
    }
    return b;
}

// The driver's link on a bus and a device that answers 0x600 with 0x580.
struct Rig {
    BusLink link;
    FrameDef *def = nullptr;
    Peer peer;
    std::atomic<bool> answering{true};
    std::thread device;

    bool Start(const Bus &bus, std::string &why) {
        std::string setting;
        if (!bus.peer(bus.label, setting, peer, why)) return false;
        AdapterSetBus(setting.c_str());
        link.devicePeer = false;  // the bus's own peer above answers
        def = BusLinkAddDef(&link, 0x600, 0x580);
        if (!def) return why = "memory short", false;
        def->outTIME = 1000, def->bTime = 1, def->TransType = 1;
        if (!BusLinkStart(&link)) return why = std::string("the link did not start: ") + AdapterLastError(), false;
        device = std::thread([this] {
            uint16_t count = 0;
            CanMsg m;
            while (answering)
                if (peer.recv(m, 10) && m.Id == 0x600) {
                    m.Id = 0x580, m.Len = 8, ++count;
                    m.Data[0] = uint8_t(count >> 8), m.Data[1] = uint8_t(count);
                    peer.send(m);
                }
        });
        return true;
    }
    ~Rig() {
        answering = false;
        if (device.joinable()) device.join();
        BusLinkStop(&link);
        if (peer.close) peer.close();
        AdapterSetBus(nullptr);
    }
};

void Percentiles(benchmark::State &state, std::vector<double> &us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_ReadRoundtrip(benchmark::State &state, Bus bus) {
    Rig rig;
    std::string why;
    if (!rig.Start(bus, why)) {
        state.SkipWithError(("bus " + bus.label + ": " + why).c_str());
        return;
    }
    DataStep step = BusWordStep();
    std::vector<double> us;
    int64_t failed = 0;
    for (auto _ : state) {
        uint16_t w = 0;
        const auto t0 = std::chrono::steady_clock::now();
        if (!ReadDataArea(rig.link.link, &rig.link.state, rig.def, &step, &w, 1)) failed++;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["failed"] = double(failed);
    Percentiles(state, us);
}

// The channel of a started adapter on setting, for the receive-side figures.
struct Channel {
    bool ok = false;
    explicit Channel(const char *setting) {
        CanChannelConfig cfg{{0, 0, 0, 0, 500, 0}};
        ok = AdapterSetBus(setting) && AdapterOpen(2, 0, 0) && AdapterInit(2, 0, 0, &cfg) && AdapterStart(2, 0, 0);
    }
    ~Channel() {
        AdapterReset(2, 0, 0);
        AdapterClose(2, 0);
        AdapterSetBus(nullptr);
    }
};

constexpr const char *kUdp = "udp:239.74.163.4:43115";

// A node sends 20000 frames at the rate given (0: as fast as it can); the
// channel counts what arrives. Lost = sent - received. A paced sender sleeps
// until the next frame is due, by absolute deadlines, and sends at once what
// is due within 100 us: it keeps the rate without spinning.
void BM_UdpReceiveRate(benchmark::State &state) {
    Channel ch(kUdp);
    AdapterNode *node = ch.ok ? AdapterNodeOpen(kUdp) : nullptr;
    if (!node) {
        state.SkipWithError(AdapterLastError());
        return;
    }
    constexpr int kFrames = 20000;
    const double rate = double(state.range(0));
    // Wake-ups at the deadline, not up to 50 us after it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    int64_t received = 0, sent = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<bool> sending{true};
        int64_t got = 0;
        std::thread receiver([&] {
            CanMsg m;
            int32_t r;
            while ((r = AdapterReceive(2, 0, 0, &m, 1, 100)) > 0 || sending)
                if (r > 0) got++;
        });
        const auto t0 = std::chrono::steady_clock::now();
        CanMsg m{};
        m.Len = 8;
        for (int i = 0; i < kFrames; i++) {
            if (rate > 0) {
                const auto due = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(i / rate));
                if (std::chrono::steady_clock::now() + std::chrono::microseconds(100) < due)
                    std::this_thread::sleep_until(due);
            }
            m.Id = uint32_t(i & 0x7FF);
            sent += AdapterNodeSend(node, &m);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        sending = false;
        receiver.join();
        received += got;
    }
    AdapterNodeClose(node);
    state.counters["sent_per_s"] = double(sent) / seconds;
    state.counters["received_per_s"] = double(received) / seconds;
    state.counters["lost"] = double(sent - received);
}
BENCHMARK(BM_UdpReceiveRate)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(0)->Iterations(1)->UseRealTime();

double ProcessCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The receive thread waits on an idle bus for 2 s, as the driver's does.
void BM_UdpIdleCpu(benchmark::State &state) {
    Channel ch(kUdp);
    if (!ch.ok) {
        state.SkipWithError(AdapterLastError());
        return;
    }
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        CanMsg m;
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(2)) AdapterReceive(2, 0, 0, &m, 1, 1000);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
    }
}
BENCHMARK(BM_UdpIdleCpu)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    bench::InitializeInterleaved(argc, argv, 3);
    for (const Bus &b : Buses())
        benchmark::RegisterBenchmark(("BM_ReadRoundtrip/" + b.label).c_str(), BM_ReadRoundtrip, b)
            ->UseRealTime()
            ->MinTime(1.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
