// The software bus inside the process: node 0 is the driver's channel, the
// other nodes are peers (simulated devices, tests, harnesses). One lock
// orders every frame, so each node sees all others' frames in the order they
// were put on the bus.
#pragma once

#include <cstdint>

#include "adapters/bus_backend.h"
#include "adapters/virtual/vbus_queue.h"
#include "os/os.h"

constexpr int VBUS_NODES = 64;     // the channel and up to 63 peers
constexpr int VBUS_CHANNEL = 0;
constexpr uint32_t VBUS_LISTEN_MAX = 256;  // identifiers the channel's filter keeps

struct VbusNode {
    FrameQueue queue;
    OsCond     ready;    // broadcast when a frame arrives or the node goes away
    int        handle;   // peers: > 0 while open, 0 when the slot is free
    uint32_t   waiters;  // threads blocked on ready
    int        wake;     // the channel: AdapterWake's one-shot flag
};

struct Vbus {
    OsMutex  lock;
    VbusNode node[VBUS_NODES];
    int      channelLive;  // the driver's channel is started on this bus
    uint32_t bitrate;      // kbit/s the channel was started with
    int      lastHandle;  // peer handles are never reused while the process runs
    // What the channel listens to (AdapterListen); 0 entries: everything.
    BusListen listen[VBUS_LISTEN_MAX];
    uint32_t  listenCount;
};

// The one bus; created on first use, lives until the process ends.
Vbus *TheBus(void);

// With the lock held: hand msg to every node that can receive it but `from`.
// Answers the nodes that have a receiver waiting (bit n for node n), for
// BusLock::WakeAfter.
uint64_t BusDeliver(Vbus *bus, int from, const CanMsg *msg);
// With the lock held: 1 if node n is open for reception (the channel: started).
int  BusNodeLive(const Vbus *bus, int n, int handle);
// With the lock held: the next frame of node n within waitMs (OS_WAIT_FOREVER
// waits without limit). 1 a frame, 0 none in time or the node's wake flag was
// up (it is taken down), -1 the node went away.
int  BusWaitFrame(Vbus *bus, int n, int handle, CanMsg *out, uint32_t waitMs);
// With the lock held: wake everyone waiting on node n (it changed state).
void BusWake(Vbus *bus, int n);

// Holds the bus lock for one scope. Receivers named by WakeAfter are woken
// once the lock is down, so they do not wake only to queue for it and the
// sender does not hold up the bus through the wake-up. A receiver counted as
// waiting under the lock is already inside its condition wait, so the later
// broadcast still reaches it; the conditions live as long as the process.
struct BusLock {
    Vbus *bus;
    uint64_t wake = 0;
    BusLock() : bus(TheBus()) { OsLock(&bus->lock); }
    ~BusLock() {
        OsUnlock(&bus->lock);
        for (int n = 0; wake; n++, wake >>= 1)
            if (wake & 1) OsCondBroadcast(&bus->node[n].ready);
    }
    void WakeAfter(uint64_t nodes) { wake |= nodes; }
    BusLock(const BusLock &) = delete;
    BusLock &operator=(const BusLock &) = delete;
};
