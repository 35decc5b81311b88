// The identifiers a channel listens to, kept by a backend that filters in
// software (slcan, UDP): set from any thread, tested for each arriving frame.
#pragma once

#include "adapters/bus_backend.h"
#include "os/os.h"

struct BusListenSet {
    OsMutex lock;
    BusListen *ids;  // OsAlloc'd; null with count 0: every identifier passes
    uint32_t count;
};

void BusListenInit(BusListenSet *s);
void BusListenFree(BusListenSet *s);
// Takes a copy; memory short leaves every identifier passing.
void BusListenAssign(BusListenSet *s, const BusListen *ids, uint32_t count);
// 1 when a frame of that identifier is one the channel listens to.
int BusListenPasses(BusListenSet *s, uint32_t id);
