/*
 * Each frame is copied into the queue of every receiving node under the one bus lock. Receivers
 * sleep on their own node's condition and re-check everything after each wake-up, so a broadcast
 * is only a hint.
 */
#include "adapters/virtual/vbus_bus.h"

namespace {

struct BusHolder {
    Vbus bus{};
    BusHolder() {
        OsCreateMutex(&bus.lock);
        for (VbusNode &n : bus.node) OsCreateCond(&n.ready);
    }
};

}  // namespace

Vbus *TheBus(void) {
    // A function-local static is created once, safely, whichever thread comes first.
    static BusHolder holder;
    return &holder.bus;
}

int BusNodeLive(const Vbus *bus, int n, int handle) {
    if (n == VBUS_CHANNEL) return bus->channelLive;
    // Comparing handles keeps a receiver of a closed peer off a slot that another peer has since
    // reopened.
    return bus->node[n].handle != 0 && bus->node[n].handle == handle;
}

void BusWake(Vbus *bus, int n) {
    if (bus->node[n].waiters) OsCondBroadcast(&bus->node[n].ready);
}

uint64_t BusDeliver(Vbus *bus, int from, const CanMsg *msg) {
    static_assert(VBUS_NODES <= 64, "one bit per node");
    uint64_t waiting = 0;
    for (int n = 0; n < VBUS_NODES; n++) {
        if (n == from || !BusNodeLive(bus, n, bus->node[n].handle)) continue;
        if (n == VBUS_CHANNEL && !BusListens(bus->listen, bus->listenCount, msg->Id)) continue;
        // A full queue drops the frame and leaves its node out of the mask; a stored frame with
        // node 3 waiting adds 1 << 3 = 8.
        if (QueuePush(&bus->node[n].queue, msg) && bus->node[n].waiters) waiting |= uint64_t(1) << n;
    }
    return waiting;
}

int BusWaitFrame(Vbus *bus, int n, int handle, CanMsg *out, uint32_t waitMs) {
    VbusNode *node = &bus->node[n];
    const uint32_t start = OsTickCount();
    for (;;) {
        if (!BusNodeLive(bus, n, handle)) return -1;
        if (node->wake) {
            node->wake = 0;
            return 0;
        }
        if (QueuePop(&node->queue, out)) return 1;
        uint32_t wait = OS_WAIT_FOREVER;
        if (waitMs != OS_WAIT_FOREVER) {
            // Unsigned subtraction survives a wrap of the tick value: from 0xFFFFFFF0 to 0x10 is
            // 32.
            uint32_t elapsed = OsTickCount() - start;
            if (elapsed >= waitMs) return 0;
            wait = waitMs - elapsed;
        }
        node->waiters++;
        OsCondWait(&node->ready, &bus->lock, wait);
        node->waiters--;
    }
}
