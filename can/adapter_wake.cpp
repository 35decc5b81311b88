#include "can/adapter_wake.h"

#include "can/id_index.h"
#include "os/os.h"
#include "os/os_module.h"

namespace {

// AdapterReceive is one of the seven entries the driver links, so its
// address lies inside the very module whose optional entries we want.
void *AdapterSymbol(const char *name) {
    const void *inModule = reinterpret_cast<const void *>(&AdapterReceive);
    return OsModuleSymbol(inModule, name);
}

}  // namespace

AdapterWakeFn FindAdapterWake(void) { return reinterpret_cast<AdapterWakeFn>(AdapterSymbol("AdapterWake")); }

AdapterListenFn FindAdapterListen(void) {
    return reinterpret_cast<AdapterListenFn>(AdapterSymbol("AdapterListen"));
}

void ListenToIndex(const IdIndex *index) {
    AdapterListenFn listen = FindAdapterListen();
    if (!listen || !index || index->Count <= 0) return;
    auto *ids = static_cast<CanListenId *>(OsAlloc(sizeof(CanListenId) * static_cast<size_t>(index->Count)));
    if (!ids) return;
    // One entry per key the receive thread serves; keys of one identifier
    // under one mask (several matched definitions) count once.
    uint32_t n = 0;
    for (int32_t i = 0; i < index->Count; ++i) {
        const IdEntry &e = index->Entries[i];
        if (!e.Served) continue;
        if (n && ids[n - 1].Id == e.Id && ids[n - 1].Mask == e.Mask) continue;
        ids[n++] = CanListenId{e.Id, e.Mask};
    }
    // An index that serves nothing listens to nothing; but "no identifiers"
    // to the adapter means all, so it is told nothing then.
    if (n) listen(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL, ids, n);
    OsFree(ids);
}
