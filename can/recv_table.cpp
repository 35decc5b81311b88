// The last-frame table: one entry per received identifier, written by the
// receive thread and read by the request path. Every access holds the
// table lock for the length of a copy, so no reader sees a torn entry.
#include "can/recv_table.h"

#include <cstring>

#include "can/id_bytes.h"
#include "can/id_index.h"
#include "can/recv_thread.h"

namespace {

// Caller holds TableLock. Identifiers in the index remember their entry;
// any other identifier (only possible when the index is missing) is looked
// for along the list.
RecvFrame *FindEntry(CanLink *link, uint32_t id) {
    if (!link->RecvTable) return nullptr;
    IdEntry *e = FindIdEntry(static_cast<IdIndex *>(link->IdIndex), id);
    if (e) return e->Stored;
    for (RecvFrame *r = link->RecvTable->Next; r; r = r->Next)
        if (r->Id == id) return r;
    return nullptr;
}

RecvFrame *AppendEntry(CanLink *link, const RecvFrame *frame, uint64_t seq) {
    auto *entry = static_cast<RecvFrame *>(OsAlloc(sizeof(RecvFrame)));
    if (!entry) return nullptr;
    *entry = *frame;
    entry->StoreSeq = seq;
    entry->Next = nullptr;
    RecvFrame *last = link->RecvTable;
    while (last->Next) last = last->Next;
    last->Next = entry;
    IdEntry *e = FindIdEntry(static_cast<IdIndex *>(link->IdIndex), frame->Id);
    if (e) e->Stored = entry;
    return entry;
}

// Runs fn on the entry for key under the lock; answers fn's result, or
// none when there is no entry.
template <typename Fn, typename R>
R WithEntry(CanLink *link, uint32_t key, R none, Fn fn) {
    if (!link || !link->TableReady.load()) return none;
    OsLock(&link->TableLock);
    RecvFrame *entry = FindEntry(link, key);
    R result = entry ? fn(entry) : none;
    OsUnlock(&link->TableLock);
    return result;
}

}  // namespace

uint32_t ResponseKey(const FrameDef *def) {
    if (!def) return 0;
    return IdFromBytes(def->RespID);
}

int CreateRecvTable(CanLink *link) {
    if (!link) return 0;
    auto *head = static_cast<RecvFrame *>(OsAlloc(sizeof(RecvFrame)));
    if (!head) return 0;
    OsLock(&link->TableLock);
    link->RecvTable = head;
    link->StoreSeq = 0;
    link->TableReady.store(1);
    OsUnlock(&link->TableLock);
    return 1;
}

int StoreRecvFrame(const RecvFrame *frame, CanLink *link) {
    if (!frame || !link || !link->TableReady.load()) return 0;
    OsLock(&link->TableLock);
    int stored = 0;
    const uint64_t seq = link->StoreSeq + 1;
    if (link->RecvTable) {
        RecvFrame *entry = FindEntry(link, frame->Id);
        if (entry) {
            // Len and FrameType stay those of the frame that created the entry.
            std::memcpy(entry->Data, frame->Data, sizeof entry->Data);
            entry->Fresh = frame->Fresh;
            entry->StoreTick = frame->StoreTick;
            entry->StoreSeq = seq;
            stored = 1;
        } else {
            stored = AppendEntry(link, frame, seq) != nullptr;
        }
    }
    if (stored) {
        link->StoreSeq = seq;
        OsCondBroadcast(&link->StoreSignal);
    }
    OsUnlock(&link->TableLock);
    return stored;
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
    if (!link || !link->TableReady.load()) return 0;
    OsLock(&link->TableLock);
    const uint64_t mark = link->TableReady.load() ? link->StoreSeq : 0;
    OsUnlock(&link->TableLock);
    return mark;
}

int WaitRecvStored(uint32_t key, uint64_t mark, uint32_t since, uint32_t limitMs,
                   CanLink *link) {
    if (!link || limitMs == 0) return 0;
    OsLock(&link->TableLock);
    int ok = 0;
    for (;;) {
        RecvFrame *entry = link->TableReady.load() ? FindEntry(link, key) : nullptr;
        if (entry && entry->StoreSeq > mark) {
            int32_t d = int32_t(entry->StoreTick - since);
            if (d >= 0 && uint32_t(d) < limitMs) {
                ok = 1;
                break;
            }
        }
        uint32_t elapsed = OsTickCount() - since;
        if (elapsed >= limitMs) break;
        OsCondWait(&link->StoreSignal, &link->TableLock, limitMs - elapsed);
    }
    OsUnlock(&link->TableLock);
    return ok;
}
