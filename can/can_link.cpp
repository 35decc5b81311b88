// Setting up and tearing down what the receive thread and the request path
// share for one start of the driver.
#include "can/can_link.h"

#include "can/adapter_wake.h"
#include "can/id_index.h"
#include "os/os.h"

int CanLinkPrepare(CanLink *link) {
    if (!link) return 0;
    IdIndex *index = BuildIdIndex(link->FrameList);
    if (!index) return 0;
    if (!OsCreateMutex(&link->TableLock)) {
        FreeIdIndex(index);
        return 0;
    }
    if (!OsCreateCond(&link->StoreSignal)) {
        OsDestroyMutex(&link->TableLock);
        FreeIdIndex(index);
        return 0;
    }
    link->IdIndex = index;
    link->Wake = FindAdapterWake();
    link->RecvTable = nullptr;
    link->TableReady.store(0);
    return 1;
}

void CanLinkRelease(CanLink *link) {
    if (!link) return;
    RecvFrame *entry = link->RecvTable;
    while (entry) {
        RecvFrame *next = entry->Next;
        OsFree(entry);
        entry = next;
    }
    link->RecvTable = nullptr;
    link->TableReady.store(0);
    FreeIdIndex(static_cast<IdIndex *>(link->IdIndex));
    link->IdIndex = nullptr;
    OsDestroyCond(&link->StoreSignal);
    OsDestroyMutex(&link->TableLock);
}

void CanLinkWakeReceiver(CanLink *link) {
    if (link && link->Wake) link->Wake(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL);
}
