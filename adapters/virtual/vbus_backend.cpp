// The virtual bus as a backend: the driver's channel is node 0 of the
// in-process bus that simulated devices and tests reach through the peer
// interface (vbus_peer.h).
#include "adapters/bus_backend.h"
#include "adapters/virtual/vbus_bus.h"

namespace {

void *VirtualOpen(const char *args, BusError *err) {
    if (*args) {
        BusFail(err, "the virtual bus takes no options (got 'virtual:%s')", args);
        return nullptr;
    }
    BusLock l;
    if (!QueueInit(&l.bus->node[VBUS_CHANNEL].queue)) {
        BusFail(err, "memory short for the channel's receive queue");
        return nullptr;
    }
    // A wake meant for an earlier owner's receive loop ends nothing of this one.
    l.bus->node[VBUS_CHANNEL].wake = 0;
    return l.bus;
}

int VirtualStart(void *, uint32_t kbit, BusError *) {
    BusLock l;
    l.bus->bitrate = kbit;
    l.bus->node[VBUS_CHANNEL].wake = 0;
    l.bus->channelLive = 1;
    return 1;
}

// Frames still queued belong to the old session, and whoever waits for one
// must learn that the channel stopped.
void VirtualStop(void *) {
    BusLock l;
    l.bus->channelLive = 0;
    l.bus->bitrate = 0;
    QueueClear(&l.bus->node[VBUS_CHANNEL].queue);
    BusWake(l.bus, VBUS_CHANNEL);
}

void VirtualClose(void *) {
    BusLock l;
    l.bus->channelLive = 0;
    l.bus->bitrate = 0;
    QueueFree(&l.bus->node[VBUS_CHANNEL].queue);
}

int VirtualSend(void *, const CanMsg *msg, BusError *) {
    BusLock l;
    l.WakeAfter(BusDeliver(l.bus, VBUS_CHANNEL, msg));
    return 1;
}

int VirtualRecv(void *, CanMsg *out, uint32_t waitMs) {
    BusLock l;
    return BusWaitFrame(l.bus, VBUS_CHANNEL, 0, out, waitMs);
}

void VirtualWake(void *) {
    BusLock l;
    l.bus->node[VBUS_CHANNEL].wake = 1;
    BusWake(l.bus, VBUS_CHANNEL);
}

void VirtualCounters(void *, BusCounters *out) {
    BusLock l;
    out->dropped = l.bus->node[VBUS_CHANNEL].queue.dropped;
    out->rejected = 0;
}

}  // namespace

extern const BusBackend kVirtualBackend = {
    "virtual", "virtual", VirtualOpen, VirtualStart, VirtualStop, VirtualClose,
    VirtualSend, VirtualRecv, VirtualWake, VirtualCounters,
};
