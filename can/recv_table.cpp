// The last-frame table: one entry per received identifier, written by the
// receive side and read by the request path. Every access holds the lock of
// the identifier's entry (its guard's, id_index.h) for the length of a copy,
// so no reader sees a torn entry; the table lock only orders the appending of
// new entries.
#include "can/recv_table.h"

#include <cstring>

#include "can/id_bytes.h"
#include "can/id_index.h"
#include "can/link_wait.h"
#include "can/resp_match.h"

namespace {

// Caller holds the entry's lock.
RecvFrame *AppendEntry(CanLink *link, IdEntry *e, const RecvFrame *frame, uint64_t seq) {
    auto *entry = static_cast<RecvFrame *>(OsAlloc(sizeof(RecvFrame)));
    if (!entry) return nullptr;
    *entry = *frame;
    entry->StoreSeq = seq;
    entry->DataTick = seq ? frame->StoreTick : 0;
    entry->Next = nullptr;
    OsLock(&link->TableLock);
    RecvFrame *last = link->RecvTable;
    while (last->Next) last = last->Next;
    last->Next = entry;
    OsUnlock(&link->TableLock);
    e->Stored = entry;
    return entry;
}

// A remote frame: the entry's data and store marks stay as they were. It is
// the device's request for every slave definition of the entry, not only
// for the first definition in the list.
int StoreRemote(CanLink *link, IdEntry *e, const RecvFrame *frame) {
    const int deviceRequest = e->SlaveSingle;
    if (e->Stored) {
        if (deviceRequest) e->Stored->Fresh = 1;
        return 1;
    }
    RecvFrame first = *frame;
    first.Fresh = deviceRequest;
    first.StoreTick = 0;
    return AppendEntry(link, e, &first, 0) != nullptr;
}

// Caller holds the entry's lock; *wake := the signal to broadcast once it is
// released, so that the woken reader does not run into the held lock.
int StoreData(CanLink *link, IdEntry *e, const RecvFrame *frame, OsCond **wake) {
    const uint64_t seq = link->StoreSeq.fetch_add(1) + 1;
    if (RecvFrame *entry = e->Stored) {
        std::memcpy(entry->Data, frame->Data, sizeof entry->Data);
        entry->Fresh = frame->Fresh;
        entry->StoreTick = frame->StoreTick;
        entry->StoreSeq = seq;
        entry->DataTick = frame->StoreTick;
    } else if (!AppendEntry(link, e, frame, seq)) {
        return 0;
    }
    if (e->Waiters) *wake = &e->Guard->Signal;
    return 1;
}

// Runs fn on the table entry of e under the lock; answers fn's result, or
// none when there is no entry.
template <typename Fn, typename R>
R WithStored(IdEntry *e, R none, Fn fn) {
    if (!e) return none;
    OsLock(&e->Guard->Lock);
    R result = e->Stored ? fn(e->Stored) : none;
    OsUnlock(&e->Guard->Lock);
    return result;
}

// The same for the shared entry of key.
template <typename Fn, typename R>
R WithEntry(CanLink *link, uint32_t key, R none, Fn fn) {
    IdEntry *e = link ? FindIdEntry(link->Ids, key) : nullptr;
    if (!e) return none;
    OsLock(&e->Guard->Lock);
    R result = e->Stored ? fn(e->Stored) : none;
    OsUnlock(&e->Guard->Lock);
    return result;
}

// Caller holds the entry's lock: it holds data stored after mark, in time.
// Judged by DataTick, which no waiter clears.
bool AnsweredInTime(const RecvFrame *entry, uint64_t mark, uint32_t since, uint32_t limitMs) {
    if (!entry || entry->StoreSeq <= mark) return false;
    int32_t d = int32_t(entry->DataTick - since);
    return d >= 0 && uint32_t(d) < limitMs;
}

}  // namespace

uint32_t ResponseKey(const FrameDef *def) {
    if (!def) return 0;
    return IdFromBytes(def->RespID);
}

int StoreRecvEntry(CanLink *link, IdEntry *e, const RecvFrame *frame) {
    if (!link || !e || !frame) return 0;
    OsCond *wake = nullptr;
    OsLock(&e->Guard->Lock);
    // An echo is judged against the request as sent, which changes under the lock.
    const bool echoed = !e->Matched || EchoHolds(e->Matched, e->Sent, frame->Data, frame->Len);
    const int stored = !echoed                                  ? 0
                       : IsRemoteFrameType(frame->FrameType) ? StoreRemote(link, e, frame)
                                                             : StoreData(link, e, frame, &wake);
    OsUnlock(&e->Guard->Lock);
    // The waiter counted itself and began waiting under the lock, so a
    // broadcast after the release still reaches it; the signal lives as
    // long as the link.
    if (wake) OsCondBroadcast(wake);
    return stored;
}

int StoreRecvFrame(const RecvFrame *frame, CanLink *link) {
    if (!frame || !link) return 0;
    return StoreRecvEntry(link, FindIdEntry(link->Ids, frame->Id), frame);
}

IdEntry *DefRecvEntry(CanLink *link, const FrameDef *def) { return link ? FindDefEntry(link->Ids, def) : nullptr; }

int SetEntryFresh(IdEntry *entry, uint8_t value) {
    return WithStored(entry, 0, [value](RecvFrame *e) {
        e->Fresh = value;
        return 1;
    });
}

int IsEntryFresh(IdEntry *entry) {
    return WithStored(entry, 0, [](RecvFrame *e) { return e->Fresh != 0 ? 1 : 0; });
}

int GetEntryDataWithin(IdEntry *entry, uint8_t dst[8], uint32_t maxAgeMs) {
    if (!dst) return 0;
    const uint32_t now = OsTickCount();
    return WithStored(entry, 0, [dst, now, maxAgeMs](RecvFrame *e) {
        if (e->StoreSeq == 0) return 0;  // only remote frames so far: no data
        if (maxAgeMs && now - e->DataTick >= maxAgeMs) return 0;
        std::memcpy(dst, e->Data, 8);
        return 1;
    });
}

int GetEntryData(IdEntry *entry, uint8_t dst[8]) { return GetEntryDataWithin(entry, dst, 0); }

void SetEntrySent(IdEntry *entry, const uint8_t sent[8]) {
    if (!entry || !entry->Matched) return;
    OsLock(&entry->Guard->Lock);
    std::memcpy(entry->Sent, sent, sizeof entry->Sent);
    OsUnlock(&entry->Guard->Lock);
}

int SetRecvFresh(uint32_t id, uint8_t value, CanLink *link) {
    return SetEntryFresh(link ? FindIdEntry(link->Ids, id) : nullptr, value);
}

int IsRecvFresh(uint32_t key, CanLink *link) { return IsEntryFresh(link ? FindIdEntry(link->Ids, key) : nullptr); }

int GetRecvData(uint32_t key, uint8_t dst[8], CanLink *link) {
    return GetEntryData(link ? FindIdEntry(link->Ids, key) : nullptr, dst);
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
    // Any store that begins after this load gets a greater count.
    return link ? link->StoreSeq.load() : 0;
}

int WaitEntryStored(CanLink *link, IdEntry *e, uint64_t mark, uint32_t since, uint32_t limitMs, uint8_t *dst,
                    AnswerAccept accept, const FrameDef *def) {
    if (!link || !e) return 0;
    OsLock(&e->Guard->Lock);
    const bool ok = WaitForLink(link, &e->Guard->Signal, &e->Guard->Lock, &e->Waiters, since, limitMs, [&] {
        return AnsweredInTime(e->Stored, mark, since, limitMs) && (!accept || accept(def, e->Stored->Data));
    });
    if (ok && dst) std::memcpy(dst, e->Stored->Data, 8);
    if (!ok && e->Stored) e->Stored->StoreTick = 0;
    OsUnlock(&e->Guard->Lock);
    return ok ? 1 : 0;
}

int WaitRecvStored(uint32_t key, uint64_t mark, uint32_t since, uint32_t limitMs, uint8_t *dst,
                   CanLink *link) {
    return WaitEntryStored(link, link ? FindIdEntry(link->Ids, key) : nullptr, mark, since, limitMs, dst, nullptr,
                           nullptr);
}

int CopyRecvEntry(uint32_t key, RecvFrame *dst, CanLink *link) {
    if (!dst) return 0;
    return WithEntry(link, key, 0, [dst](RecvFrame *e) {
        *dst = *e;
        dst->Next = nullptr;
        return 1;
    });
}
