// Benchmarks of the SocketCAN backend inside the test machine (not a test:
// it prints figures and fails only when it cannot measure):
// - round trip: the backend sends, a raw socket of our own echoes, the
//   backend receives the echo (median, p99);
// - frames per second the backend receives without loss, from a raw socket
//   that sends as fast as it can, then at set rates;
// - CPU time of a receive that waits on an idle bus.
//   sc_vm_bench IFACE
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "adapters/bus_backend.h"
#include "tests/vm/vm_peer.h"

extern const BusBackend kSocketCanBackend;

namespace {

const BusBackend &B = kSocketCanBackend;

CanMsg Msg(uint32_t id) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id;
    m.Len = 8;
    for (int i = 0; i < 8; i++) m.Data[i] = static_cast<uint8_t>(i);
    return m;
}

double At(std::vector<double> &v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(v.size() * q))];
}

bool RoundTrip(void *bus, const char *iface) {
    int peer = vm::PeerOpen(iface);
    if (peer < 0) return false;
    std::atomic<bool> run{true};
    std::thread echo([&] {
        can_frame f;
        while (run)
            if (vm::PeerRecv(peer, &f, 100)) {
                f.can_id += 1;
                vm::PeerSend(peer, f);
            }
    });
    constexpr int kWarm = 200, kRuns = 5000;
    std::vector<double> us;
    int lost = 0;
    for (int i = 0; i < kWarm + kRuns; i++) {
        CanMsg m = Msg(0x600), got;
        BusError err = {};
        double t0 = vm::NowMs();
        if (!B.send(bus, &m, &err) || B.recv(bus, &got, 1000, &err) != 1 || got.Id != 0x601) {
            lost++;
            continue;
        }
        if (i >= kWarm) us.push_back((vm::NowMs() - t0) * 1000);
    }
    run = false;
    echo.join();
    vm::PeerClose(peer);
    if (us.empty()) return false;
    std::printf("bench: round trip backend -> raw socket -> backend: median %.0f us, p99 %.0f us (%zu runs, %d lost)\n",
                At(us, 0.5), At(us, 0.99), us.size(), lost);
    return true;
}

// Frames the backend takes from a burst of `count` frames sent at `rate`
// frames per second (0: as fast as the sender can). The sender sleeps
// between batches, so that it leaves the machine's CPUs to the receiver.
struct Burst { int received; uint32_t dropped; double seconds; };
Burst Flood(void *bus, const char *iface, int count, double rate) {
    int peer = vm::PeerOpen(iface);
    BusCounters before = {}, after = {};
    B.counters(bus, &before);
    std::atomic<int> received{0};
    std::atomic<bool> sending{true};
    std::thread reader([&] {
        CanMsg got;
        BusError err = {};
        for (;;) {
            int r = B.recv(bus, &got, 200, &err);
            if (r == 1) received++;
            else if (!sending) break;
        }
    });
    can_frame f;
    std::memset(&f, 0, sizeof f);
    f.can_id = 0x123;
    f.can_dlc = 8;
    constexpr int kBatch = 20;
    double t0 = vm::NowMs();
    for (int i = 0; i < count; i++) {
        if (rate > 0 && i % kBatch == 0) {
            double due = t0 + i * 1000.0 / rate, now = vm::NowMs();
            if (due > now) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int>((due - now) * 1000)));
        }
        f.data[0] = static_cast<uint8_t>(i);
        while (!vm::PeerSend(peer, f)) std::this_thread::yield();
    }
    double sent = vm::NowMs();
    sending = false;
    reader.join();
    B.counters(bus, &after);
    vm::PeerClose(peer);
    return {received.load(), after.dropped - before.dropped, (sent - t0) / 1000};
}

void Throughput(void *bus, const char *iface) {
    constexpr int kCount = 10000;
    double best = 0;
    for (double rate : {0.0, 50000.0, 20000.0, 10000.0, 5000.0, 2000.0}) {
        Burst b = Flood(bus, iface, kCount, rate);
        std::printf("bench: %d frames sent at %.0f/s%s: %d received, %u dropped by the kernel\n", kCount,
                    kCount / b.seconds, rate > 0 ? "" : " (as fast as a raw socket sends)", b.received, b.dropped);
        if (b.received == kCount && kCount / b.seconds > best) best = kCount / b.seconds;
    }
    if (best > 0) std::printf("bench: received without loss: up to %.0f frames/s\n", best);
    else std::printf("bench: no rate was received without loss\n");
}

bool IdleCpu(void *bus) {
    double cpu0 = vm::ThreadCpuMs(), t0 = vm::NowMs();
    CanMsg got;
    BusError err = {};
    for (int i = 0; i < 3; i++) B.recv(bus, &got, 1000, &err);
    double cpu = vm::ThreadCpuMs() - cpu0, wall = vm::NowMs() - t0;
    std::printf("bench: idle receive: %.3f ms CPU in %.0f ms (%.4f %%)\n", cpu, wall, 100 * cpu / wall);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const char *iface = argc > 1 ? argv[1] : "vcan0";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    BusError err = {};
    void *bus = B.open(iface, &err);
    if (!bus || !B.start(bus, 250, &err)) {
        std::printf("bench: cannot start %s: %s\n", iface, err.text);
        return 1;
    }
    bool ok = RoundTrip(bus, iface) && IdleCpu(bus);
    Throughput(bus, iface);
    B.stop(bus);
    B.close(bus);
    return ok ? 0 : 1;
}
