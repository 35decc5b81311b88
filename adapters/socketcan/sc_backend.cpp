// SocketCAN (Linux) as a backend: `socketcan:IFACE`, every CAN interface the
// kernel offers (PCI and USB adapters, slcand-attached ones, vcan).
//
// - open checks that the interface exists, is CAN and is up;
// - start binds a fresh CAN_RAW socket, so frames from before the start are
//   never handed on. The bit rate is the one the system gave the interface
//   (ip link set can0 type can bitrate 250000): an unprivileged program
//   cannot set it. Where the system reports a rate that differs from the
//   configuration's kbit/s, start still succeeds and says so in the reason;
//   the interface works at the rate the bus really has;
// - stop wakes a waiting receiver and closes the socket once no send or
//   receive uses it; the wake descriptor lives until close, so a wake that
//   comes at any time between open and close is never lost;
// - an interface that goes down fails sends with its reason and receives
//   again when it is up; one that goes away (adapter unplugged) is bound
//   again by name when it comes back.
#include <cstring>
#include <new>

#include "adapters/bus_backend.h"
#include "adapters/bus_listen.h"
#include "adapters/socketcan/sc_iface.h"
#include "adapters/socketcan/sc_socket.h"
#include "adapters/socketcan/sc_wake.h"
#include "os/os.h"

namespace {

struct ScBus {
    OsMutex  lock;
    OsCond   idle;     // broadcast when the last user leaves the socket
    ScWake   wake;
    int      started;
    int      users;    // sends and receives using the socket now
    int      ifindex;
    char     iface[16];
    ScSocket sock;     // open while started
    ScSocketCounts counts;
    uint32_t droppedBefore;  // by the sockets of earlier starts
    BusListenSet listen;     // the kernel filter of every socket bound from now on
};

// The kernel filter from the listen set; a socket bound again (the
// interface came back) lost it with the interface.
void ApplyFilter(ScBus *bus) {
    OsLock(&bus->listen.lock);
    ScSocketFilter(&bus->sock, bus->listen.ids, bus->listen.count);
    OsUnlock(&bus->listen.lock);
}

void Rebind(ScBus *bus) {
    if (ScSocketRebind(&bus->sock)) ApplyFilter(bus);
}

// A send or receive on the socket outside the lock: counted, so that stop
// closes the descriptor only when nobody uses it any more.
struct SocketUse {
    ScBus *bus;
    int entered = 0;
    explicit SocketUse(void *handle) : bus(static_cast<ScBus *>(handle)) {
        OsLock(&bus->lock);
        if (bus->started) {
            bus->users++;
            entered = 1;
        }
        OsUnlock(&bus->lock);
    }
    ~SocketUse() {
        if (!entered) return;
        OsLock(&bus->lock);
        if (--bus->users == 0) OsCondBroadcast(&bus->idle);
        OsUnlock(&bus->lock);
    }
    SocketUse(const SocketUse &) = delete;
    SocketUse &operator=(const SocketUse &) = delete;
};

void *ScOpen(const char *args, BusError *err) {
    int ifindex = 0;
    if (!ScCheckInterface(args, &ifindex, err)) return nullptr;
    void *room = OsAlloc(sizeof(ScBus));
    if (!room) {
        BusFail(err, "memory short for the channel");
        return nullptr;
    }
    ScBus *bus = new (room) ScBus();
    if (!OsCreateMutex(&bus->lock) || !OsCreateCond(&bus->idle) || !ScWakeInit(&bus->wake)) {
        BusFail(err, "out of system resources (mutex or eventfd)");
        OsFree(room);
        return nullptr;
    }
    bus->ifindex = ifindex;
    BusListenInit(&bus->listen);
    std::strncpy(bus->iface, args, sizeof bus->iface - 1);
    bus->sock.fd = -1;
    return bus;
}

int ScStart(void *handle, uint32_t kbit, BusError *err) {
    ScBus *bus = static_cast<ScBus *>(handle);
    OsLock(&bus->lock);
    if (bus->started) {
        OsUnlock(&bus->lock);
        return 1;
    }
    // The interface may have gone down, or away and back, since open.
    int ok = ScCheckInterface(bus->iface, &bus->ifindex, err) &&
             ScSocketOpen(&bus->sock, bus->iface, bus->ifindex, err);
    if (ok) {
        bus->started = 1;
        ApplyFilter(bus);
        uint32_t system = ScReadBitrate(bus->ifindex);
        if (system != 0 && system != kbit * 1000u)
            BusFail(err, "'%s' runs at %u bit/s as the system set it, not at the configured %u kbit/s "
                         "(ip link set %s down; ip link set %s type can bitrate %u; ip link set %s up)",
                    bus->iface, system, kbit, bus->iface, bus->iface, kbit * 1000u, bus->iface);
    }
    OsUnlock(&bus->lock);
    return ok;
}

void ScStop(void *handle) {
    ScBus *bus = static_cast<ScBus *>(handle);
    OsLock(&bus->lock);
    if (bus->started) {
        bus->started = 0;
        // A raise ends one wait; a receiver that was about to wait when the
        // first was taken needs another.
        while (bus->users > 0) {
            ScWakeRaise(&bus->wake);
            OsCondWait(&bus->idle, &bus->lock, 20);
        }
        ScSocketClose(&bus->sock);
        bus->droppedBefore += bus->counts.dropped.exchange(0);
        // That raise was for the receiver that has left; the next session
        // must not start with it.
        ScWakeTake(&bus->wake);
    }
    OsUnlock(&bus->lock);
}

void ScClose(void *handle) {
    ScStop(handle);
    ScBus *bus = static_cast<ScBus *>(handle);
    ScWakeClose(&bus->wake);
    BusListenFree(&bus->listen);
    OsDestroyCond(&bus->idle);
    OsDestroyMutex(&bus->lock);
    bus->~ScBus();
    OsFree(bus);
}

int ScSend(void *handle, const CanMsg *msg, BusError *err) {
    SocketUse use(handle);
    if (!use.entered) {
        BusFail(err, "the channel is not started");
        return 0;
    }
    if (use.bus->sock.unbound) Rebind(use.bus);
    return ScSocketSend(&use.bus->sock, msg, err);
}

int ScRecv(void *handle, CanMsg *out, uint32_t waitMs, BusError *) {
    SocketUse use(handle);
    if (!use.entered) return -1;
    // An adapter that was unplugged and is back: the driver goes on receiving
    // (it calls again after a failed receive) and finds the bus again.
    if (use.bus->sock.unbound) Rebind(use.bus);
    return ScSocketReceive(&use.bus->sock, &use.bus->wake, out, waitMs, &use.bus->counts);
}

// Set now on a started socket, and on every socket a later start binds.
void ScListen(void *handle, const BusListen *ids, uint32_t count) {
    ScBus *bus = static_cast<ScBus *>(handle);
    BusListenAssign(&bus->listen, ids, count);
    OsLock(&bus->lock);
    if (bus->started) ApplyFilter(bus);
    OsUnlock(&bus->lock);
}

void ScWakeReceiver(void *handle) { ScWakeRaise(&static_cast<ScBus *>(handle)->wake); }

void ScCounters(void *handle, BusCounters *out) {
    ScBus *bus = static_cast<ScBus *>(handle);
    OsLock(&bus->lock);
    out->dropped = bus->droppedBefore + bus->counts.dropped;
    OsUnlock(&bus->lock);
    out->rejected = bus->counts.rejected;
}

}  // namespace

extern const BusBackend kSocketCanBackend = {
    "socketcan", "socketcan:IFACE", ScOpen, ScStart, ScStop, ScClose,
    ScSend, ScRecv, ScWakeReceiver, ScCounters, ScOpen, ScListen,
};
