// The SocketCAN backend against the kernel, inside the test machine: every
// frame kind both ways with an independent raw socket on the same vcan
// interface, what must never reach the driver, many senders while a receiver
// waits, the wake, blocking when idle, and the reasons for what goes wrong.
//   sc_vm_test IFACE        (vcan0, made up by the machine's init)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <linux/can/error.h>

#include "adapters/bus_backend.h"
#include "os/os.h"
#include "tests/vm/vm_peer.h"

extern const BusBackend kSocketCanBackend;

using vm::failures;

namespace {

const BusBackend &B = kSocketCanBackend;
const char *g_iface = "vcan0";

bool Says(const BusError &why, const char *part) { return std::strstr(why.text, part) != nullptr; }

// The backend open and started on the test interface.
struct Started {
    BusError why = {};
    void *bus;
    bool ok;
    explicit Started(uint32_t kbit = 250) {
        bus = B.open(g_iface, &why);
        ok = bus && B.start(bus, kbit, &why);
        if (!ok) std::printf("  cannot start %s: %s\n", g_iface, why.text);
    }
    ~Started() {
        if (!bus) return;
        B.stop(bus);
        B.close(bus);
    }
    int Send(const CanMsg &m, BusError *err = nullptr) {
        BusError local = {};
        return B.send(bus, &m, err ? err : &local);
    }
    int Recv(CanMsg *out, uint32_t waitMs) {
        BusError local = {};
        return B.recv(bus, out, waitMs, &local);
    }
};

CanMsg Msg(uint32_t id, bool ext, bool rtr, uint8_t len, uint8_t seed) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id;
    m.Extended = ext;
    m.Remote = rtr;
    m.Len = len;
    if (!rtr)
        for (int i = 0; i < len; i++) m.Data[i] = static_cast<uint8_t>(seed + 17 * i);
    return m;
}

can_frame Frame(const CanMsg &m) {
    can_frame f;
    std::memset(&f, 0, sizeof f);
    f.can_id = m.Id | (m.Extended ? CAN_EFF_FLAG : 0) | (m.Remote ? CAN_RTR_FLAG : 0);
    f.can_dlc = m.Len;
    if (!m.Remote) std::memcpy(f.data, m.Data, m.Len);
    return f;
}

bool SameMsg(const CanMsg &a, const CanMsg &b) {
    return a.Id == b.Id && !a.Extended == !b.Extended && !a.Remote == !b.Remote && a.Len == b.Len &&
           (a.Remote || std::memcmp(a.Data, b.Data, a.Len) == 0);
}

// Standard and extended, data and remote, every length, the edge identifiers.
std::vector<CanMsg> EveryKind() {
    std::vector<CanMsg> v;
    for (uint8_t len = 0; len <= 8; len++) {
        v.push_back(Msg(0x123, false, false, len, len));
        v.push_back(Msg(0x18DAF110, true, false, len, static_cast<uint8_t>(0x80 + len)));
    }
    v.push_back(Msg(0x000, false, false, 1, 1));
    v.push_back(Msg(0x7FF, false, false, 8, 2));
    v.push_back(Msg(0x00000001, true, false, 2, 3));  // extended although it would fit 11 bits
    v.push_back(Msg(0x1FFFFFFF, true, false, 8, 4));
    v.push_back(Msg(0x701, false, true, 0, 0));
    v.push_back(Msg(0x602, false, true, 8, 0));
    v.push_back(Msg(0x18FF0001, true, true, 3, 0));
    return v;
}

void FrameKindsBothWays() {
    Started ch;
    int peer = vm::PeerOpen(g_iface);
    CHECK(ch.ok && peer >= 0);
    for (const CanMsg &m : EveryKind()) {
        // Peer to channel.
        CHECK(vm::PeerSend(peer, Frame(m)));
        CanMsg got;
        std::memset(&got, 0xAA, sizeof got);
        CHECK(ch.Recv(&got, 2000) == 1);
        CHECK(SameMsg(got, m));
        // Channel to peer.
        CHECK(ch.Send(m) == 1);
        can_frame f;
        CHECK(vm::PeerRecv(peer, &f, 2000) == 1);
        can_frame want = Frame(m);
        CHECK(f.can_id == want.can_id && f.can_dlc == want.can_dlc &&
              (m.Remote || std::memcmp(f.data, want.data, m.Len) == 0));
        if (failures) {
            std::printf("  at id 0x%X ext %d rtr %d len %d\n", m.Id, m.Extended, m.Remote, m.Len);
            break;
        }
    }
    vm::PeerClose(peer);
}

// Our own frames never come back to us; other sockets still hear them.
void OwnFramesStayAway() {
    Started ch;
    int peer = vm::PeerOpen(g_iface);
    CHECK(ch.ok && peer >= 0);
    CanMsg m = Msg(0x321, false, false, 4, 9);
    CHECK(ch.Send(m) == 1);
    can_frame f;
    CHECK(vm::PeerRecv(peer, &f, 2000) == 1);
    CanMsg got;
    CHECK(ch.Recv(&got, 300) == 0);
    vm::PeerClose(peer);
}

// Error frames and CAN FD frames arrive on the interface but are not data:
// the first frame the channel hands on is the plain frame sent after them.
void NotDataNeverHandedOn() {
    Started ch;
    int peer = vm::PeerOpen(g_iface, true);
    CHECK(ch.ok && peer >= 0);
    can_frame err;
    std::memset(&err, 0, sizeof err);
    err.can_id = CAN_ERR_FLAG | CAN_ERR_BUSOFF;
    err.can_dlc = 8;
    CHECK(vm::PeerSend(peer, err));
    canfd_frame fd;
    std::memset(&fd, 0, sizeof fd);
    fd.can_id = 0x124;
    fd.len = 64;
    CHECK(vm::PeerSendFd(peer, fd));
    CanMsg marker = Msg(0x125, false, false, 2, 5);
    CHECK(vm::PeerSend(peer, Frame(marker)));
    CanMsg got;
    CHECK(ch.Recv(&got, 2000) == 1);
    CHECK(SameMsg(got, marker));
    CHECK(ch.Recv(&got, 200) == 0);

    // And what cannot go on a bus is refused with a reason, not cut.
    struct Bad { CanMsg m; const char *reason; } bad[] = {
        {Msg(0x100, false, false, 8, 0), "at most 8"},
        {Msg(0x800, false, false, 1, 0), "11 bits"},
        {Msg(0x20000000, true, false, 1, 0), "29 bits"},
    };
    bad[0].m.Len = 9;
    for (Bad &b : bad) {
        BusError why = {};
        CHECK(ch.Send(b.m, &why) == 0);
        CHECK(Says(why, b.reason));
    }
    can_frame f;
    CHECK(vm::PeerRecv(peer, &f, 200) == 0);
    vm::PeerClose(peer);
}

// Four threads send while a fifth waits in receive: every frame arrives
// once and whole.
void ManySendersWhileReceiving() {
    Started ch;
    int peer = vm::PeerOpen(g_iface);
    CHECK(ch.ok && peer >= 0);
    std::atomic<int> received{-2};
    std::thread receiver([&] {
        CanMsg got;
        received = ch.Recv(&got, 20000);
    });
    constexpr int kThreads = 4, kEach = 200;
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; t++) {
        senders.emplace_back([t, &refused, &ch] {
            for (int i = 0; i < kEach; i++) {
                CanMsg m = Msg(static_cast<uint32_t>(0x100 * (t + 1) + i % 256), true, false, 8,
                               static_cast<uint8_t>(i));
                m.Data[0] = static_cast<uint8_t>(t);
                m.Data[1] = static_cast<uint8_t>(i);
                if (ch.Send(m) != 1) refused++;
            }
        });
    }
    std::set<int> seen;
    int bad = 0;
    for (int n = 0; n < kThreads * kEach; n++) {
        can_frame f;
        if (!vm::PeerRecv(peer, &f, 5000)) break;
        int t = f.data[0], i = f.data[1];
        CanMsg want = Msg(static_cast<uint32_t>(0x100 * (t + 1) + i % 256), true, false, 8, static_cast<uint8_t>(i));
        want.Data[0] = f.data[0];
        want.Data[1] = f.data[1];
        if (t >= kThreads || std::memcmp(f.data, want.Data, 8) != 0 ||
            f.can_id != (want.Id | CAN_EFF_FLAG))
            bad++;
        seen.insert(t * 1000 + i);
    }
    for (auto &s : senders) s.join();
    CHECK(refused == 0);
    CHECK(bad == 0);
    CHECK(static_cast<int>(seen.size()) == kThreads * kEach);
    // The receiver is still waiting (it never gets its own frames).
    CHECK(received == -2);
    B.wake(ch.bus);
    receiver.join();
    CHECK(received == 0);
    vm::PeerClose(peer);
}

// A wake ends a wait at once; a wake while nobody waits ends the next wait
// at once, and only that one.
void WakeEndsTheWait() {
    Started ch;
    CHECK(ch.ok);
    double t0 = vm::NowMs();
    std::thread waker([&ch] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        B.wake(ch.bus);
    });
    CanMsg got;
    CHECK(ch.Recv(&got, 20000) == 0);
    waker.join();
    CHECK(vm::NowMs() - t0 < 10000);

    B.wake(ch.bus);
    t0 = vm::NowMs();
    CHECK(ch.Recv(&got, 20000) == 0);
    CHECK(vm::NowMs() - t0 < 10000);
    t0 = vm::NowMs();
    CHECK(ch.Recv(&got, 300) == 0);
    CHECK(vm::NowMs() - t0 >= 250);
}

// An idle wait sleeps in the kernel: a thread that polled would burn the
// whole second.
void IdleWaitBlocks() {
    Started ch;
    CHECK(ch.ok);
    double cpu0 = vm::ThreadCpuMs(), t0 = vm::NowMs();
    CanMsg got;
    CHECK(ch.Recv(&got, 1000) == 0);
    double cpu = vm::ThreadCpuMs() - cpu0, wall = vm::NowMs() - t0;
    std::printf("  idle: %.0f ms waited, %.2f ms CPU\n", wall, cpu);
    CHECK(wall >= 900);
    CHECK(cpu < 100);
}

// Stop releases every waiting receiver; frames that arrived while the
// backend was stopped do not show up after the next start.
void StopReleasesAndForgets() {
    Started ch;
    CHECK(ch.ok);
    std::atomic<int> results[2] = {{-2}, {-2}};
    std::vector<std::thread> receivers;
    for (auto &r : results)
        receivers.emplace_back([&ch, &r] {
            CanMsg got;
            r = ch.Recv(&got, 20000);
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double t0 = vm::NowMs();
    B.stop(ch.bus);
    for (auto &t : receivers) t.join();
    CHECK(vm::NowMs() - t0 < 10000);
    CHECK(results[0] <= 0 && results[1] <= 0);
    CanMsg m = Msg(0x111, false, false, 1, 1), got;
    CHECK(ch.Send(m) == 0);
    CHECK(ch.Recv(&got, 10) == -1);
    int peer = vm::PeerOpen(g_iface);
    CHECK(vm::PeerSend(peer, Frame(Msg(0x222, false, false, 1, 1))));
    CHECK(B.start(ch.bus, 250, &ch.why) == 1);
    CHECK(ch.Recv(&got, 300) == 0);
    CanMsg fresh = Msg(0x333, false, false, 1, 2);
    CHECK(vm::PeerSend(peer, Frame(fresh)));
    CHECK(ch.Recv(&got, 2000) == 1 && SameMsg(got, fresh));
    vm::PeerClose(peer);
}

// What the person who set up the bus reads when the channel cannot open.
void ReasonsForBadInterfaces() {
    struct Case { const char *iface; const char *reason; } cases[] = {
        {"nosuch0", "no network interface 'nosuch0'"},
        {"lo", "'lo' is not a CAN interface"},
        {"vcan1", "'vcan1' is down"},  // made by the machine's init, never set up
        {"", "not an interface name"},
        {"a-name-that-is-too-long", "not an interface name"},
    };
    for (const Case &c : cases) {
        BusError why = {};
        void *bus = B.open(c.iface, &why);
        CHECK(bus == nullptr);
        if (!Says(why, c.reason)) {
            std::printf("  %s: got \"%s\", want \"%s\"\n", c.iface, why.text, c.reason);
            CHECK(!"reason");
        }
        if (bus) B.close(bus);
    }
    // vcan has no bit rate: nothing to report after initialise.
    Started ch;
    CHECK(ch.ok && ch.why.text[0] == '\0');
}

// A CAN interface with a bit rate of its own (the kernel's slcan): a start
// at another rate works, and its reason tells both rates; at the same rate
// nothing is said.
void BitrateMismatchReported() {
    vm::SlcanLink link;
    CHECK(link.Attach());
    CHECK(vm::SetCanBitrate(link.name, 500000));
    CHECK(vm::SetLinkUp(link.name, true));
    if (failures) return;
    struct Case { uint32_t kbit; const char *reason; } cases[] = {
        {250, "runs at 500000 bit/s as the system set it, not at the configured 250 kbit/s"},
        {500, ""},
    };
    for (const Case &c : cases) {
        BusError why = {};
        void *bus = B.open(link.name, &why);
        CHECK(bus && B.start(bus, c.kbit, &why) == 1);
        if (c.reason[0] ? !Says(why, c.reason) : why.text[0] != '\0') {
            std::printf("  %u kbit/s: got \"%s\"\n", c.kbit, why.text);
            CHECK(!"bit rate reason");
        }
        if (!bus) continue;
        B.stop(bus);
        B.close(bus);
    }
}

// The interface goes down under a running backend: receive ends, transmit
// says why, and both work again once it is up.
void InterfaceGoesDown() {
    Started ch;
    int peer = vm::PeerOpen(g_iface);
    CHECK(ch.ok && peer >= 0);
    CHECK(vm::SetLinkUp(g_iface, false));
    CanMsg got;
    CHECK(ch.Recv(&got, 2000) == -1);
    CanMsg m = Msg(0x444, false, false, 1, 4);
    BusError why = {};
    CHECK(ch.Send(m, &why) == 0);
    CHECK(Says(why, "is down"));
    CHECK(vm::SetLinkUp(g_iface, true));
    CHECK(ch.Send(m) == 1);
    can_frame f;
    CHECK(vm::PeerRecv(peer, &f, 2000) == 1);
    CHECK(vm::PeerSend(peer, Frame(m)));
    CHECK(ch.Recv(&got, 2000) == 1 && SameMsg(got, m));
    vm::PeerClose(peer);
}

// The interface goes away under a running backend (an adapter unplugged)
// and comes back under the same name with another index: transmit says it
// is gone, and the backend finds it again without a restart.
void InterfaceGoesAwayAndComesBack() {
    Started ch;
    CHECK(ch.ok);
    CHECK(std::system("ip link delete vcan0") == 0);
    CanMsg got, m = Msg(0x555, false, false, 2, 5);
    CHECK(ch.Recv(&got, 2000) == -1);
    BusError why = {};
    CHECK(ch.Send(m, &why) == 0);
    CHECK(Says(why, "'vcan0' is gone"));
    CHECK(std::system("ip link add dev vcan0 type vcan && ip link set vcan0 mtu 72 && ip link set vcan0 up") == 0);
    int peer = vm::PeerOpen(g_iface);
    CHECK(peer >= 0);
    // The receive finds the interface again by itself (the driver's receive
    // thread is the one that keeps calling)...
    std::atomic<int> result{-2};
    std::thread receiver([&] { result = ch.Recv(&got, 10000); });
    // Frames sent before it has bound again are not its to see: repeat.
    for (int i = 0; i < 50 && result == -2; i++) {
        vm::PeerSend(peer, Frame(m));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    receiver.join();
    CHECK(result == 1 && SameMsg(got, m));
    // ... and transmits reach it.
    CHECK(ch.Send(m) == 1);
    can_frame f;
    CHECK(vm::PeerRecv(peer, &f, 2000) == 1);
    vm::PeerClose(peer);
}

struct Test { const char *name; void (*run)(); };
const Test kTests[] = {
    {"frame kinds both ways", FrameKindsBothWays},
    {"own frames stay away", OwnFramesStayAway},
    {"error and FD frames never handed on", NotDataNeverHandedOn},
    {"many senders while receiving", ManySendersWhileReceiving},
    {"wake ends the wait", WakeEndsTheWait},
    {"idle wait blocks", IdleWaitBlocks},
    {"stop releases and forgets", StopReleasesAndForgets},
    {"reasons for bad interfaces", ReasonsForBadInterfaces},
    {"bit rate mismatch reported", BitrateMismatchReported},
    {"interface goes down", InterfaceGoesDown},
    {"interface goes away and comes back", InterfaceGoesAwayAndComesBack},
};

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) g_iface = argv[1];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int failed = 0;
    for (const Test &t : kTests) {
        int before = failures;
        t.run();
        std::printf("%s %s\n", failures == before ? "ok  " : "FAIL", t.name);
        failed += failures != before;
    }
    std::printf("%d of %zu failed (%d-bit)\n", failed, std::size(kTests), static_cast<int>(8 * sizeof(void *)));
    return failed ? 1 : 0;
}
