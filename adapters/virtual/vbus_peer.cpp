// The peer side of the virtual bus: simulated devices open nodes, send
// frames to everyone else and receive what the others send.
#include "adapters/virtual/vbus_peer.h"

#include <climits>

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_bus.h"

namespace {

// With the lock held: the node of a peer handle, or -1.
int FindPeer(const Vbus *bus, int peer) {
    if (peer <= 0) return -1;
    for (int n = 1; n < VBUS_NODES; n++)
        if (bus->node[n].handle == peer) return n;
    return -1;
}

int NextHandle(Vbus *bus) {
    bus->lastHandle = bus->lastHandle == INT_MAX ? 1 : bus->lastHandle + 1;
    return bus->lastHandle;
}

}  // namespace

extern "C" {

CANADAPTER_API int HMICAN_CALL VbusPeerOpen(void) {
    BusLock l;
    Vbus *bus = l.bus;
    int n;
    for (n = 1; n < VBUS_NODES && bus->node[n].handle != 0; n++) {
    }
    if (n == VBUS_NODES || !QueueInit(&bus->node[n].queue)) return 0;
    bus->node[n].handle = NextHandle(bus);
    return bus->node[n].handle;
}

CANADAPTER_API void HMICAN_CALL VbusPeerClose(int peer) {
    BusLock l;
    Vbus *bus = l.bus;
    int n = FindPeer(bus, peer);
    if (n < 0) return;
    bus->node[n].handle = 0;
    // A receiver still waiting on this peer sees the handle gone and leaves
    // without touching the queue.
    BusWake(bus, n);
    QueueFree(&bus->node[n].queue);
}

CANADAPTER_API int HMICAN_CALL VbusPeerSend(int peer, const CanMsg *msg) {
    BusLock l;
    Vbus *bus = l.bus;
    int n = FindPeer(bus, peer);
    if (n < 0 || !msg || msg->Len > 8) return 0;
    l.WakeAfter(BusDeliver(bus, n, msg));
    return 1;
}

CANADAPTER_API int HMICAN_CALL VbusPeerRecv(int peer, CanMsg *msg, unsigned waitMs) {
    BusLock l;
    Vbus *bus = l.bus;
    int n = FindPeer(bus, peer);
    if (n < 0 || !msg) return 0;
    return BusWaitFrame(bus, n, peer, msg, waitMs) == 1;
}

CANADAPTER_API unsigned HMICAN_CALL VbusChannelBitrate(void) {
    BusLock l;
    return l.bus->channelLive ? l.bus->bitrate : 0;
}

// The first names of AdapterChannelState and AdapterFailNext, kept for the
// tools outside this project that call them.
CANADAPTER_API int HMICAN_CALL VbusChannelState(void) { return AdapterChannelState(); }

CANADAPTER_API void HMICAN_CALL VbusFailNext(int operation) { AdapterFailNext(operation); }

CANADAPTER_API unsigned HMICAN_CALL VbusDropped(int node) {
    BusLock l;
    Vbus *bus = l.bus;
    int n = node == 0 ? VBUS_CHANNEL : FindPeer(bus, node);
    return n < 0 ? 0 : bus->node[n].queue.dropped;
}

}  // extern "C"
