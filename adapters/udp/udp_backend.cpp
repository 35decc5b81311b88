// The shared UDP bus as a backend: python-can's udp_multicast format, so
// python-can programs, its tools and other hmican processes share one bus.
// The bit rate means nothing here and is not checked.
#include <atomic>
#include <new>

#include "adapters/bus_backend.h"
#include "adapters/bus_listen.h"
#include "adapters/udp/udp_codec.h"
#include "adapters/udp/udp_socket.h"
#include "os/os.h"

namespace {

struct UdpBus {
    UdpSockets *sockets;
    BusListenSet listen;
    std::atomic<int> stopped{1};
    std::atomic<uint32_t> rejected{0};
};

UdpBus *Bus(void *bus) { return static_cast<UdpBus *>(bus); }

void *UdpOpen(const char *args, BusError *err) {
    UdpAddress addr;
    if (!UdpParseAddress(args, &addr, err)) return nullptr;
    void *room = OsAlloc(sizeof(UdpBus));
    if (!room) return BusFail(err, "memory short"), nullptr;
    UdpBus *b = new (room) UdpBus();
    b->sockets = UdpSocketsOpen(addr, err);
    if (!b->sockets) {
        b->~UdpBus();
        OsFree(b);
        return nullptr;
    }
    BusListenInit(&b->listen);
    return b;
}

// What others sent before the start belongs to no session of ours.
int UdpStart(void *bus, uint32_t, BusError *) {
    UdpDiscardPending(Bus(bus)->sockets);
    Bus(bus)->stopped.store(0);
    return 1;
}

void UdpStop(void *bus) {
    Bus(bus)->stopped.store(1);
    UdpWakeWaiter(Bus(bus)->sockets);
}

void UdpClose(void *bus) {
    UdpSocketsClose(Bus(bus)->sockets);
    BusListenFree(&Bus(bus)->listen);
    Bus(bus)->~UdpBus();
    OsFree(bus);
}

int UdpSend(void *bus, const CanMsg *msg, BusError *err) {
    uint8_t datagram[UDP_DATAGRAM_MAX];
    size_t len = UdpEncodeFrame(msg, UdpWallSeconds(), datagram, sizeof datagram);
    return UdpSendDatagram(Bus(bus)->sockets, datagram, len, err);
}

// Own datagrams come back through multicast loopback and are dropped
// quietly; anything else that is not a frame is counted and dropped.
int UdpRecv(void *bus, CanMsg *out, uint32_t waitMs, BusError *) {
    UdpBus *b = Bus(bus);
    UdpDatagram d;
    const uint32_t start = OsTickCount();
    for (;;) {
        if (b->stopped.load()) return -1;
        int got = UdpTakeDatagram(b->sockets, &d);
        if (got < 0) return -1;
        if (got > 0 && !d.own) {
            const char *why;  // the codec's reason; tests read it there
            if (d.truncated || !UdpDecodeFrame(d.bytes, d.len, out, &why))
                b->rejected.fetch_add(1);
            else if (BusListenPasses(&b->listen, out->Id))
                return 1;
        }
        // The wait holds whatever arrives: a stream of own or foreign
        // datagrams that are no frame for us ends it in time, too.
        uint32_t left = OS_WAIT_FOREVER;
        if (waitMs != OS_WAIT_FOREVER) {
            uint32_t elapsed = OsTickCount() - start;
            if (elapsed >= waitMs) return 0;
            left = waitMs - elapsed;
        }
        if (got > 0) continue;
        UdpWaitResult r = UdpWaitReadable(b->sockets, left);
        if (r == UDP_FAILED) return -1;
        if (r == UDP_WOKEN) return b->stopped.load() ? -1 : 0;
    }
}

void UdpListen(void *bus, const BusListen *ids, uint32_t count) { BusListenAssign(&Bus(bus)->listen, ids, count); }

void UdpWake(void *bus) { UdpWakeWaiter(Bus(bus)->sockets); }

void UdpCounters(void *bus, BusCounters *out) {
    out->dropped = UdpSystemDrops(Bus(bus)->sockets);
    out->rejected = Bus(bus)->rejected.load();
}

}  // namespace

extern const BusBackend kUdpBackend = {
    "udp",   "udp[:GROUP:PORT]", UdpOpen, UdpStart, UdpStop, UdpClose, UdpSend, UdpRecv, UdpWake, UdpCounters,
    UdpOpen, UdpListen,
};
