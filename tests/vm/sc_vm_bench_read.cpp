// The driver's read round trip inside the test machine: the shipped
// libhmican.so and libcanadapter.so, loaded as a panel runtime loads them,
// read CDATA:W100 of the demo's pump while a thread of this program plays
// the pump (601 answered with 581, speed 1200). Run once per bus:
//   sc_vm_bench_read PROTODIR/ LIBHMICAN virtual
//   sc_vm_bench_read PROTODIR/ LIBHMICAN socketcan:vcan0
// Prints the median and p99 of one read, the reads that failed, and the
// process's CPU time while the driver runs idle for 3 s.
//   sc_vm_bench_read PROTODIR/ LIBHMICAN socketcan:vcan0 flood
// runs while cangen floods the interface (cangen vcan0 -g 0 -e -I r): the
// reads answered and the frames the kernel dropped from the driver's socket,
// first with the driver's kernel filter (the RespIDs it listens to), then
// with every identifier let through again (AdapterListen with none), as the
// adapter took them before it had filters.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <linux/can/raw.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_peer.h"
#include "tests/vm/vm_peer.h"
#include "tools/hmihost/driver/driver_host.h"

namespace {

const uint8_t kAnswer[8] = {0x43, 0x00, 0x20, 0x00, 0xB0, 0x04, 0x00, 0x00};
std::atomic<bool> g_answering{true};

void AnswerOnVirtual() {
    int peer = VbusPeerOpen();
    while (g_answering) {
        CanMsg m;
        if (!VbusPeerRecv(peer, &m, 50) || m.Id != 0x601) continue;
        m.Id = 0x581;
        m.Len = 8;
        std::memcpy(m.Data, kAnswer, 8);
        VbusPeerSend(peer, &m);
    }
    VbusPeerClose(peer);
}

void AnswerOnSocketCan(const std::string &iface) {
    int fd = vm::PeerOpen(iface.c_str());
    // The pump hears only its requests, so that a flood never costs it one.
    can_filter requests = {0x601, CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_SFF_MASK};
    setsockopt(fd, SOL_CAN_RAW, CAN_RAW_FILTER, &requests, sizeof requests);
    while (g_answering) {
        can_frame f;
        if (!vm::PeerRecv(fd, &f, 50) || f.can_id != 0x601) continue;
        f.can_id = 0x581;
        f.can_dlc = 8;
        std::memcpy(f.data, kAnswer, 8);
        vm::PeerSend(fd, f);
    }
    vm::PeerClose(fd);
}

double ProcessCpuMs() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "flood") == 0)) {
        std::fprintf(stderr, "usage: sc_vm_bench_read PROTODIR/ LIBHMICAN BUS [flood]\n");
        return 2;
    }
    const bool flood = argc == 5;
    std::string bus = argv[3];
    setenv("HMICAN_BUS", bus.c_str(), 1);
    std::thread device = bus == "virtual" ? std::thread(AnswerOnVirtual)
                                          : std::thread(AnswerOnSocketCan, bus.substr(bus.find(':') + 1));
    hmihost::DriverHost host;
    std::string err;
    hmihost::HostConfig cfg;
    cfg.protocolDir = argv[1];
    uint64_t addr = 0;
    if (!host.Load(argv[2], err) || !host.Start(cfg) || !host.Convert("CDATA:W100", addr)) {
        std::printf("bench: cannot start the driver on %s %s\n", bus.c_str(), err.c_str());
        g_answering = false;
        device.join();
        return 1;
    }
    // The receive thread opens the adapter after PLC_Init has returned; until
    // then reads do not reach the device (and answer 1 with 0 today).
    uint16_t first = 0;
    for (int i = 0; i < 1000 && (host.Request(addr, 0, &first, 1) != 1 || first != 1200); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (flood) {
        // Reads under the flood: with the driver's filter, then without one.
        for (const char *phase : {"the driver's kernel filter", "every identifier (no filter)"}) {
            if (phase[0] == 'e') AdapterListen(2, 0, 0, nullptr, 0);
            uint32_t dropped0 = 0, dropped1 = 0;
            AdapterBusCounters(&dropped0, nullptr);
            // Reads for 5 s, so that a socket that takes the flood has time to overflow.
            int answered = 0, reads = 0;
            const double t0 = vm::NowMs();
            while (vm::NowMs() - t0 < 5000) {
                uint16_t w = 0;
                answered += host.Request(addr, 0, &w, 1) == 1 && w == 1200;
                reads++;
            }
            const double ms = vm::NowMs() - t0;
            AdapterBusCounters(&dropped1, nullptr);
            std::printf("bench: reads under cangen -g 0 on %s with %s: %d of %d answered in %.0f ms "
                        "(%.0f us each), %u frames dropped by the kernel from the driver's socket\n",
                        bus.c_str(), phase, answered, reads, ms, 1000 * ms / reads, dropped1 - dropped0);
        }
        g_answering = false;
        device.join();
        host.Stop();
        return 0;
    }
    constexpr int kWarm = 50, kRuns = 2000;
    std::vector<double> us;
    int failed = 0;
    for (int i = 0; i < kWarm + kRuns; i++) {
        uint16_t w = 0;
        auto t0 = std::chrono::steady_clock::now();
        int32_t ok = host.Request(addr, 0, &w, 1);
        auto t1 = std::chrono::steady_clock::now();
        if (ok != 1 || w != 1200) {
            if (failed++ < 3) std::printf("bench: read %d answered %d with %u\n", i, ok, w);
        }
        if (i >= kWarm) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("bench: driver read of CDATA:W100 on %s: median %.0f us, p99 %.0f us (%d reads, %d failed)\n",
                bus.c_str(), us[us.size() / 2], us[us.size() * 99 / 100], kRuns, failed);
    g_answering = false;
    device.join();
    double cpu0 = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("bench: driver idle on %s: %.2f ms CPU in 3000 ms\n", bus.c_str(), ProcessCpuMs() - cpu0);
    host.Stop();
    return failed ? 1 : 0;
}
