// The last-frame table: one entry per received identifier, written by the
// receive side and read by the request path. Every access holds the table
// lock for the length of a copy, so no reader sees a torn entry.
#include "can/recv_table.h"

#include <cstring>

#include "can/id_bytes.h"
#include "can/id_index.h"

namespace {

// Caller holds TableLock.
RecvFrame *AppendEntry(CanLink *link, IdEntry *e, const RecvFrame *frame, uint64_t seq) {
    auto *entry = static_cast<RecvFrame *>(OsAlloc(sizeof(RecvFrame)));
    if (!entry) return nullptr;
    *entry = *frame;
    entry->StoreSeq = seq;
    entry->Next = nullptr;
    RecvFrame *last = link->RecvTable;
    while (last->Next) last = last->Next;
    last->Next = entry;
    e->Stored = entry;
    return entry;
}

// A remote frame: the entry's data and store marks stay as they were.
int StoreRemote(CanLink *link, IdEntry *e, const RecvFrame *frame) {
    const int deviceRequest = e->Single && e->Single->Slave;
    if (e->Stored) {
        if (deviceRequest) e->Stored->Fresh = 1;
        return 1;
    }
    RecvFrame first = *frame;
    first.Fresh = deviceRequest;
    first.StoreTick = 0;
    return AppendEntry(link, e, &first, 0) != nullptr;
}

int StoreData(CanLink *link, IdEntry *e, const RecvFrame *frame) {
    const uint64_t seq = link->StoreSeq + 1;
    if (RecvFrame *entry = e->Stored) {
        std::memcpy(entry->Data, frame->Data, sizeof entry->Data);
        entry->Fresh = frame->Fresh;
        entry->StoreTick = frame->StoreTick;
        entry->StoreSeq = seq;
    } else if (!AppendEntry(link, e, frame, seq)) {
        return 0;
    }
    link->StoreSeq = seq;
    if (e->Waiters) OsCondBroadcast(&e->Signal);
    return 1;
}

// Runs fn on the table entry for key under the lock; answers fn's result,
// or none when there is no entry.
template <typename Fn, typename R>
R WithEntry(CanLink *link, uint32_t key, R none, Fn fn) {
    IdEntry *e = link ? FindIdEntry(link->Ids, key) : nullptr;
    if (!e) return none;
    OsLock(&link->TableLock);
    R result = e->Stored ? fn(e->Stored) : none;
    OsUnlock(&link->TableLock);
    return result;
}

// Caller holds TableLock: the entry holds data stored after mark, in time.
bool AnsweredInTime(const RecvFrame *entry, uint64_t mark, uint32_t since, uint32_t limitMs) {
    if (!entry || entry->StoreSeq <= mark) return false;
    int32_t d = int32_t(entry->StoreTick - since);
    return d >= 0 && uint32_t(d) < limitMs;
}

}  // namespace

uint32_t ResponseKey(const FrameDef *def) {
    if (!def) return 0;
    return IdFromBytes(def->RespID);
}

int StoreRecvEntry(CanLink *link, IdEntry *e, const RecvFrame *frame) {
    if (!link || !e || !frame) return 0;
    OsLock(&link->TableLock);
    const int stored = IsRemoteFrameType(frame->FrameType) ? StoreRemote(link, e, frame)
                                                          : StoreData(link, e, frame);
    OsUnlock(&link->TableLock);
    return stored;
}

int StoreRecvFrame(const RecvFrame *frame, CanLink *link) {
    if (!frame || !link) return 0;
    return StoreRecvEntry(link, FindIdEntry(link->Ids, frame->Id), frame);
}

int SetRecvFresh(uint32_t id, uint8_t value, CanLink *link) {
    return WithEntry(link, id, 0, [value](RecvFrame *e) {
        e->Fresh = value;
        return 1;
    });
}

int IsRecvFresh(uint32_t key, CanLink *link) {
    return WithEntry(link, key, 0, [](RecvFrame *e) { return e->Fresh != 0 ? 1 : 0; });
}

int GetRecvData(uint32_t key, uint8_t dst[8], CanLink *link) {
    if (!dst) return 0;
    return WithEntry(link, key, 0, [dst](RecvFrame *e) {
        if (e->StoreSeq == 0) return 0;  // only remote frames so far: no data
        std::memcpy(dst, e->Data, 8);
        return 1;
    });
}

uint32_t GetRecvStoreTick(uint32_t key, CanLink *link) {
    return WithEntry(link, key, 0u, [](RecvFrame *e) { return e->StoreTick; });
}

int ClearRecvStoreTick(uint32_t key, CanLink *link) {
    return WithEntry(link, key, 0, [](RecvFrame *e) {
        e->StoreTick = 0;
        return 1;
    });
}

uint64_t RecvStoreMark(CanLink *link) {
    if (!link) return 0;
    OsLock(&link->TableLock);
    const uint64_t mark = link->StoreSeq;
    OsUnlock(&link->TableLock);
    return mark;
}

int WaitRecvStored(uint32_t key, uint64_t mark, uint32_t since, uint32_t limitMs, uint8_t *dst,
                   CanLink *link) {
    IdEntry *e = link ? FindIdEntry(link->Ids, key) : nullptr;
    if (!e) return 0;
    OsLock(&link->TableLock);
    int ok = 0;
    for (;;) {
        if (AnsweredInTime(e->Stored, mark, since, limitMs)) {
            if (dst) std::memcpy(dst, e->Stored->Data, 8);
            ok = 1;
            break;
        }
        const uint32_t elapsed = OsTickCount() - since;
        if (elapsed >= limitMs || CanLinkStopping(link)) break;
        e->Waiters++;
        OsCondWait(&e->Signal, &link->TableLock, limitMs - elapsed);
        e->Waiters--;
    }
    if (!ok && e->Stored) e->Stored->StoreTick = 0;
    OsUnlock(&link->TableLock);
    return ok;
}
