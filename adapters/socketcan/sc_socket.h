// One CAN_RAW socket bound to one interface. Several threads may send on it
// while one receives; the kernel keeps each frame whole.
#pragma once

#include <atomic>
#include <cstdint>

#include "adapters/bus_backend.h"
#include "adapters/socketcan/sc_wake.h"
#include "can/can_msg.h"

// What a socket saw that the driver did not get.
struct ScSocketCounts {
    std::atomic<uint32_t> dropped;   // the kernel's count of frames lost to a full socket queue
    std::atomic<uint32_t> rejected;  // error frames and frames that are not classic CAN
};

struct ScSocket {
    int  fd;        // -1 when closed
    char name[16];  // the interface, for the reasons and for binding again
    // Set when the interface went away (adapter unplugged): the kernel has
    // unbound the socket. ScSocketRebind binds it to the interface of the same
    // name once there is one again.
    std::atomic<int> unbound;
};

// 1: bound to interface `ifindex` (`name`). The socket does not receive its
// own frames; other sockets on the machine still hear them (candump does).
int  ScSocketOpen(ScSocket *s, const char *name, int ifindex, BusError *err);
void ScSocketClose(ScSocket *s);

// 1: handed to the interface; 0: refused, and the reason says why.
int ScSocketSend(ScSocket *s, const CanMsg *msg, BusError *err);

// Sets the socket's kernel filter (CAN_RAW_FILTER) to the identifiers
// under their masks, standard and extended alike; count 0, or more than the
// kernel takes, lets every identifier through. 1 set, 0 refused.
int ScSocketFilter(ScSocket *s, const BusListen *ids, uint32_t count);

// 1: bound again to the interface named as before (it is back, perhaps
// with another index); 0: there is none yet.
int ScSocketRebind(ScSocket *s);

// Waits up to waitMs (OS_WAIT_FOREVER: no limit) for a data or remote frame.
// Error frames and frames that are not classic CAN are dropped on the way.
// 1: a frame in *out; 0: none in time, or `wake` was raised (and is taken);
// -1: the socket reported an error (interface down or gone; reported once,
// the socket receives again when the interface is back up).
int ScSocketReceive(ScSocket *s, ScWake *wake, CanMsg *out, uint32_t waitMs, ScSocketCounts *counts);
