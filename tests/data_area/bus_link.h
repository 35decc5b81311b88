// A running CAN link on the virtual bus, shared by the data-area tests and
// benchmarks: the receive thread, the caller's definitions with a session
// for each multi-frame one, and one peer node for the device side.
#pragma once

#include <atomic>
#include <cstring>

#include "adapters/virtual/vbus_peer.h"
#include "can/recv_thread.h"
#include "os/os.h"
#include "request/data_area.h"

struct BusLink {
    CanLink link{};
    RequestState state{};
    std::atomic<uint8_t> ctrl[256]{};
    std::atomic<uint8_t> lamp[256]{};
    std::atomic<int32_t> stop{0};
    OsEvent threadEnd{};
    OsThread thread{};
    int peer = 0;
    bool running = false;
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
    FrameDef **tail = &b->link.FrameList;
    while (*tail) tail = &(*tail)->Next;
    *tail = d;
    return d;
}

inline bool BusLinkAddSessions(BusLink *b) {
    for (FrameDef *d = b->link.FrameList; d; d = d->Next) {
        if (d->MulFrameType == 0) continue;
        auto *s = static_cast<MulFrameSession *>(OsAlloc(sizeof(MulFrameSession)));
        if (!s) return false;
        s->No = d->No;
        s->Def = d;
        s->Next = b->link.MulSessions;
        b->link.MulSessions = s;
        if (!OsCreateEvent(&s->Done, 1, 0)) return false;
    }
    return true;
}

// Sessions, link, peer and receive thread; true once the channel is started.
inline bool BusLinkStart(BusLink *b) {
    b->link.BaudRate = 1000000;
    b->link.CtrlBytes = b->ctrl;
    b->link.LampBytes = b->lamp;
    b->link.StopFlag = &b->stop;
    b->link.ThreadEnd = &b->threadEnd;
    if (!BusLinkAddSessions(b) || !OsCreateEvent(&b->threadEnd, 1, 0) || !CanLinkPrepare(&b->link)) return false;
    b->peer = VbusPeerOpen();
    if (!b->peer || !OsCreateThread(&b->thread, 64 * 1024, RecvThread, &b->link)) return false;
    b->running = true;
    for (int i = 0; i < 400 && !(b->link.TableReady.load() && VbusChannelState() == 3); i++) OsSleep(5);
    return b->link.TableReady.load() && VbusChannelState() == 3;
}

// Ends the thread and releases everything; true when the thread ended.
inline bool BusLinkStop(BusLink *b) {
    bool ended = true;
    if (b->running) {
        b->stop = 1;
        CanMsg wake;
        std::memset(&wake, 0, sizeof wake);
        wake.Id = 0x7FE;  // wakes the receive thread's wait
        VbusPeerSend(b->peer, &wake);
        ended = OsWaitEvent(&b->threadEnd, 5000) != 0;
        OsDestroyThread(&b->thread);
        CanLinkRelease(&b->link);
        b->running = false;
    }
    if (b->peer) VbusPeerClose(b->peer);
    b->peer = 0;
    OsDestroyEvent(&b->threadEnd);
    while (MulFrameSession *s = b->link.MulSessions) {
        b->link.MulSessions = s->Next;
        OsDestroyEvent(&s->Done);
        OsFree(s);
    }
    FreeFrameList(b->link.FrameList);
    b->link.FrameList = nullptr;
    return ended;
}

inline DataStep BusWordStep() {
    DataStep step{};
    step.Type = TYPE_WORD;
    step.Area = AREA_CDATA;
    return step;
}
