/*
 * Matches identifiers against a masked list that can be replaced while other threads test it; one
 * lock keeps pointer and count consistent.
 */
#include "adapters/bus_listen.h"

int BusListens(const BusListen *ids, uint32_t count, uint32_t id) {
    if (count == 0) return 1;
    // An entry with id 0x180 and mask 0x780 passes 0x18F but not 0x200.
    for (uint32_t i = 0; i < count; i++)
        if ((id & ids[i].mask) == (ids[i].id & ids[i].mask)) return 1;
    return 0;
}

void BusListenInit(BusListenSet *s) {
    OsCreateMutex(&s->lock);
    s->ids = nullptr;
    s->count = 0;
}

void BusListenFree(BusListenSet *s) {
    OsFree(s->ids);
    OsDestroyMutex(&s->lock);
}

void BusListenAssign(BusListenSet *s, const BusListen *ids, uint32_t count) {
    BusListen *copy = count ? static_cast<BusListen *>(OsAlloc(count * sizeof(BusListen))) : nullptr;
    if (!copy) count = 0;
    for (uint32_t i = 0; i < count; i++) copy[i] = ids[i];
    // The copy is complete by now, so testers wait only for the swap.
    OsLock(&s->lock);
    BusListen *old = s->ids;
    s->ids = copy;
    s->count = count;
    OsUnlock(&s->lock);
    // Safe after the swap: BusListenPasses reads the list only under the lock.
    OsFree(old);
}

int BusListenPasses(BusListenSet *s, uint32_t id) {
    OsLock(&s->lock);
    const int pass = BusListens(s->ids, s->count, id);
    OsUnlock(&s->lock);
    return pass;
}
