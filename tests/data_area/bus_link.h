// A running CAN link on the virtual bus, shared by the data-area tests and
// benchmarks: the caller's definitions, the link made and started through
// its own entries (receive thread included), the request side's state and
// one peer node for the device side.
#pragma once

#include <atomic>
#include <cstring>

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_peer.h"
#include "can/recv_thread.h"
#include "os/os.h"
#include "request/data_area.h"

struct BusLink {
    CanLink *link = nullptr;  // from BusLinkStart on
    RequestState state{};
    FrameDef *defs = nullptr;  // the rig's own list
    int peer = 0;
    // false: the caller brings the device's end of the bus itself, and the
    // rig opens no peer that nobody would read.
    bool devicePeer = true;
    bool statePrepared = false;
    uint32_t nextNo = 1;
};

inline void BusPutId(uint8_t *field, uint32_t id) {
    for (int i = 0; i < 4; i++) field[i] = uint8_t(id >> (24 - 8 * i));
}

// A single-frame word definition appended to the list; before BusLinkStart.
inline FrameDef *BusLinkAddDef(BusLink *b, uint32_t cobid, uint32_t respid) {
    FrameDef *d = NewFrameDef();
    if (!d) return nullptr;
    d->No = b->nextNo++;
    BusPutId(d->COBID, cobid);
    BusPutId(d->RespID, respid);
    d->DataLen = 8;
    d->outTIME = 200;
    d->OpLampBitNo = LAMP_NONE;
    d->PartInfo.PartType = PART_TYPE_WORD;
    d->PartInfo.ByteOrder = 1;
    d->PartInfo.DataStart = 1;
    d->PartInfo.DataByteLen = 8;
    FrameDef **tail = &b->defs;
    while (*tail) tail = &(*tail)->Next;
    *tail = d;
    return d;
}

// Link, request side, peer (unless devicePeer is false) and receive thread;
// true once the link is open.
inline bool BusLinkStart(BusLink *b) {
    b->link = CanLinkCreate(b->defs, 1000000);
    if (!b->link) return false;
    b->statePrepared = RequestPrepare(&b->state, b->link->FrameList, 0) == 1;
    if (b->devicePeer) b->peer = VbusPeerOpen();
    if (!b->statePrepared || (b->devicePeer && !b->peer) || !CanLinkStart(b->link)) return false;
    return CanLinkAwaitOpen(b->link, 3000) && AdapterChannelState() == 3;
}

// Stops the link and releases everything; true when the link had been open.
inline bool BusLinkStop(BusLink *b) {
    const bool wasOpen = b->link && b->link->State.load() == LINK_OPEN;
    if (b->link) CanLinkStop(b->link);
    if (b->statePrepared) RequestRelease(&b->state);
    b->statePrepared = false;
    CanLinkDestroy(b->link);
    b->link = nullptr;
    if (b->peer) VbusPeerClose(b->peer);
    b->peer = 0;
    FreeFrameList(b->defs);
    b->defs = nullptr;
    return wasOpen;
}

inline DataStep BusWordStep() {
    DataStep step{};
    step.Type = TYPE_WORD;
    step.Area = AREA_CDATA;
    return step;
}
