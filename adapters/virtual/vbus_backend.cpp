// The virtual bus as a backend: the driver's channel is node 0 of the
// in-process bus that simulated devices and tests reach through the peer
// interface (vbus_peer.h). A node of a tool's own (AdapterNodeOpen) is an
// ordinary peer of that bus, so it never touches the channel's queue or
// state.
#include <new>

#include "adapters/bus_backend.h"
#include "adapters/virtual/vbus_bus.h"
#include "adapters/virtual/vbus_peer.h"
#include "os/os.h"

namespace {

// What a handle of this backend is: the channel, or one peer.
struct VirtualEnd {
    int node;    // VBUS_CHANNEL or the peer's slot
    int handle;  // the peer's handle; 0 for the channel
};

VirtualEnd gChannelEnd{VBUS_CHANNEL, 0};

VirtualEnd *End(void *handle) { return static_cast<VirtualEnd *>(handle); }
bool IsChannel(void *handle) { return End(handle)->node == VBUS_CHANNEL; }

bool NoOptions(const char *args, BusError *err) {
    if (!*args) return true;
    BusFail(err, "the virtual bus takes no options (got 'virtual:%s')", args);
    return false;
}

void *VirtualOpen(const char *args, BusError *err) {
    if (!NoOptions(args, err)) return nullptr;
    BusLock l;
    if (!QueueInit(&l.bus->node[VBUS_CHANNEL].queue)) {
        BusFail(err, "memory short for the channel's receive queue");
        return nullptr;
    }
    // A wake meant for an earlier owner's receive loop ends nothing of this one.
    l.bus->node[VBUS_CHANNEL].wake = 0;
    l.bus->listenCount = 0;
    return &gChannelEnd;
}

void *VirtualOpenNode(const char *args, BusError *err) {
    if (!NoOptions(args, err)) return nullptr;
    void *room = OsAlloc(sizeof(VirtualEnd));
    if (!room) return BusFail(err, "memory short"), nullptr;
    const int handle = VbusPeerOpen();
    if (handle == 0) {
        OsFree(room);
        BusFail(err, "the virtual bus has no room for another node (%d at most)", VBUS_NODES - 1);
        return nullptr;
    }
    BusLock l;
    int n = 1;
    while (n < VBUS_NODES && l.bus->node[n].handle != handle) n++;
    return new (room) VirtualEnd{n, handle};
}

int VirtualStart(void *handle, uint32_t kbit, BusError *) {
    if (!IsChannel(handle)) return 1;  // a peer takes part from its open on
    BusLock l;
    l.bus->bitrate = kbit;
    l.bus->node[VBUS_CHANNEL].wake = 0;
    l.bus->channelLive = 1;
    return 1;
}

// Frames still queued belong to the old session, and whoever waits for one
// must learn that the channel stopped. A peer stops only when it closes.
void VirtualStop(void *handle) {
    if (!IsChannel(handle)) return;
    BusLock l;
    l.bus->channelLive = 0;
    l.bus->bitrate = 0;
    QueueClear(&l.bus->node[VBUS_CHANNEL].queue);
    BusWake(l.bus, VBUS_CHANNEL);
}

void VirtualClose(void *handle) {
    if (!IsChannel(handle)) {
        VbusPeerClose(End(handle)->handle);
        OsFree(handle);
        return;
    }
    BusLock l;
    l.bus->channelLive = 0;
    l.bus->bitrate = 0;
    l.bus->listenCount = 0;
    QueueFree(&l.bus->node[VBUS_CHANNEL].queue);
}

int VirtualSend(void *handle, const CanMsg *msg, BusError *err) {
    if (!IsChannel(handle)) {
        if (VbusPeerSend(End(handle)->handle, msg)) return 1;
        return BusFail(err, "the node is closed"), 0;
    }
    BusLock l;
    l.WakeAfter(BusDeliver(l.bus, VBUS_CHANNEL, msg));
    return 1;
}

int VirtualRecv(void *handle, CanMsg *out, uint32_t waitMs, BusError *) {
    BusLock l;
    return BusWaitFrame(l.bus, End(handle)->node, End(handle)->handle, out, waitMs);
}

void VirtualWake(void *handle) {
    BusLock l;
    VbusNode &node = l.bus->node[End(handle)->node];
    node.wake = 1;
    BusWake(l.bus, End(handle)->node);
}

void VirtualCounters(void *handle, BusCounters *out) {
    BusLock l;
    out->dropped = l.bus->node[End(handle)->node].queue.dropped;
    out->rejected = 0;
}

// The channel's queue takes only what it listens to; a peer hears everything.
void VirtualListen(void *handle, const BusListen *ids, uint32_t count) {
    if (!IsChannel(handle)) return;
    BusLock l;
    if (count > VBUS_LISTEN_MAX) count = 0;  // more than the bus keeps: take every identifier
    for (uint32_t i = 0; i < count; i++) l.bus->listen[i] = ids[i];
    l.bus->listenCount = count;
}

}  // namespace

extern const BusBackend kVirtualBackend = {
    "virtual",   "virtual",   VirtualOpen,     VirtualStart,    VirtualStop, VirtualClose,  VirtualSend,
    VirtualRecv, VirtualWake, VirtualCounters, VirtualOpenNode, VirtualListen,
};
