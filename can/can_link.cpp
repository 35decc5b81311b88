// The one place where a link is made and unmade, started and stopped.
#include "can/can_link.h"

#include <new>

#include "can/adapter_wake.h"
#include "can/cycle_timer.h"
#include "can/id_index.h"
#include "can/link_state.h"
#include "can/mul_announce.h"
#include "can/mul_assembly.h"
#include "can/recv_thread.h"

namespace {

// The receive thread keeps its big buffers off its stack, so a small stack
// serves it; the POSIX service rounds it up to what the platform needs.
constexpr uint32_t RECV_STACK_BYTES = 8096;
constexpr size_t BYTE_TABLE = 256;

std::atomic<uint8_t> *NewByteTable(void) {
    auto *table = static_cast<std::atomic<uint8_t> *>(OsAlloc(BYTE_TABLE * sizeof(std::atomic<uint8_t>)));
    if (!table) return nullptr;
    for (size_t i = 0; i < BYTE_TABLE; ++i) new (&table[i]) std::atomic<uint8_t>(0);
    return table;
}

MulFrameSession *NewSession(FrameDef *def) {
    void *block = OsAlloc(sizeof(MulFrameSession));
    if (!block) return nullptr;
    auto *session = new (block) MulFrameSession();
    session->No = def->No;
    session->Def = def;
    if (!OsCreateCond(&session->DoneSignal)) {
        OsFree(session);
        return nullptr;
    }
    return session;
}

// What a link is made of, in the order it is made and unmade in reverse. A
// Make that fails leaves nothing of its own part behind.
int MakeLock(CanLink *l) { return OsCreateMutex(&l->TableLock); }
void FreeLock(CanLink *l) { OsDestroyMutex(&l->TableLock); }

int MakeStateSignal(CanLink *l) { return OsCreateCond(&l->StateSignal); }
void FreeStateSignal(CanLink *l) { OsDestroyCond(&l->StateSignal); }

int MakeThreadEnd(CanLink *l) { return OsCreateEvent(&l->ThreadEnd, 1, 0); }
void FreeThreadEnd(CanLink *l) { OsDestroyEvent(&l->ThreadEnd); }

void FreeByteTables(CanLink *l);
int MakeByteTables(CanLink *l) {
    l->CtrlBytes = NewByteTable();
    l->LampBytes = NewByteTable();
    if (l->CtrlBytes && l->LampBytes) return 1;
    FreeByteTables(l);
    return 0;
}
void FreeByteTables(CanLink *l) {
    OsFree(l->CtrlBytes);
    OsFree(l->LampBytes);
    l->CtrlBytes = l->LampBytes = nullptr;
}

void FreeSessions(CanLink *l);
// One session per multi-frame definition, in file order.
int MakeSessions(CanLink *l) {
    MulFrameSession **tail = &l->MulSessions;
    for (FrameDef *def = l->FrameList; def; def = def->Next) {
        if (def->MulFrameType == 0) continue;
        *tail = NewSession(def);
        if (!*tail) {
            FreeSessions(l);
            return 0;
        }
        tail = &(*tail)->Next;
    }
    return 1;
}
void FreeSessions(CanLink *l) {
    while (MulFrameSession *s = l->MulSessions) {
        l->MulSessions = s->Next;
        OsDestroyCond(&s->DoneSignal);
        OsFree(s);
    }
}

int MakeIndex(CanLink *l) {
    l->Ids = BuildIdIndex(l->FrameList, l->MulSessions);
    return l->Ids != nullptr;
}
void FreeIndex(CanLink *l) {
    FreeIdIndex(l->Ids);
    l->Ids = nullptr;
}

int MakeTable(CanLink *l) {
    l->RecvTable = static_cast<RecvFrame *>(OsAlloc(sizeof(RecvFrame)));
    return l->RecvTable != nullptr;
}
void FreeTable(CanLink *l) {
    while (RecvFrame *entry = l->RecvTable) {
        l->RecvTable = entry->Next;
        OsFree(entry);
    }
}

int MakeAssembly(CanLink *l) {
    l->Assembly = static_cast<MulAssembly *>(OsAlloc(sizeof(MulAssembly)));
    return l->Assembly != nullptr;
}
void FreeAssembly(CanLink *l) {
    OsFree(l->Assembly);
    l->Assembly = nullptr;
}

struct LinkPart {
    int (*Make)(CanLink *);
    void (*Free)(CanLink *);
};

constexpr LinkPart LINK_PARTS[] = {
    {MakeLock, FreeLock},
    {MakeStateSignal, FreeStateSignal},
    {MakeThreadEnd, FreeThreadEnd},
    {MakeByteTables, FreeByteTables},
    {MakeSessions, FreeSessions},
    {MakeIndex, FreeIndex},
    {MakeTable, FreeTable},
    {MakeAssembly, FreeAssembly},
    {MakeAnnouncePool, FreeAnnouncePool},
    {MakeCycleTimer, FreeCycleTimer},
};
constexpr int LINK_PART_COUNT = int(sizeof LINK_PARTS / sizeof LINK_PARTS[0]);

void Unmake(CanLink *link, int made) {
    while (made-- > 0) LINK_PARTS[made].Free(link);
    link->~CanLink();
    OsFree(link);
}

// Under TableLock: every request waiting for the open or a session looks
// again (and sees the stop).
void WakeLinkWaiters(CanLink *link) {
    OsCondBroadcast(&link->StateSignal);
    for (MulFrameSession *s = link->MulSessions; s; s = s->Next)
        if (s->Waiters) OsCondBroadcast(&s->DoneSignal);
}

// The same for the readers of each identifier, each under its entry's lock.
void WakeEntryWaiters(CanLink *link) {
    for (int32_t i = 0; i < link->Ids->Count; ++i) {
        IdEntry *e = &link->Ids->Entries[i];
        OsLock(&e->Guard->Lock);
        if (e->Waiters) OsCondBroadcast(&e->Guard->Signal);
        OsUnlock(&e->Guard->Lock);
    }
}

}  // namespace

int ChangeLinkState(CanLink *link, int32_t from, int32_t to) {
    OsLock(&link->TableLock);
    const int changed = link->State.load() == from;
    if (changed) {
        link->State.store(to);
        OsCondBroadcast(&link->StateSignal);
    }
    OsUnlock(&link->TableLock);
    return changed;
}

CanLink *CanLinkCreate(FrameDef *list, int32_t baudRate) {
    void *block = OsAlloc(sizeof(CanLink));
    if (!block) return nullptr;
    auto *link = new (block) CanLink();
    link->FrameList = list;
    link->BaudRate = baudRate;
    link->Wake = FindAdapterWake();
    for (int made = 0; made < LINK_PART_COUNT; ++made) {
        if (LINK_PARTS[made].Make(link)) continue;
        Unmake(link, made);
        return nullptr;
    }
    return link;
}

int CanLinkStart(CanLink *link) {
    if (!link || !ChangeLinkState(link, LINK_CREATED, LINK_OPENING)) return 0;
    ResetAssembly(link);
    ResetAnnouncePool(link);
    link->StopFlag.store(0);
    OsResetEvent(&link->ThreadEnd);
    // The timer first: it waits for the open, and ends on its own when the
    // receive thread cannot start or the open fails.
    if (!StartCycleTimer(link)) {
        ChangeLinkState(link, LINK_OPENING, LINK_FAILED);
        return 0;
    }
    link->ThreadStarted = OsCreateThread(&link->Thread, RECV_STACK_BYTES, RecvThread, link);
    if (!link->ThreadStarted) ChangeLinkState(link, LINK_OPENING, LINK_FAILED);
    return link->ThreadStarted;
}

int CanLinkStartDetached(CanLink *link) {
    if (!link || !ChangeLinkState(link, LINK_CREATED, LINK_OPEN)) return 0;
    ResetAssembly(link);
    ResetAnnouncePool(link);
    return 1;
}

void CanLinkStop(CanLink *link) {
    if (!link) return;
    OsLock(&link->TableLock);
    link->State.store(LINK_STOPPING);
    WakeLinkWaiters(link);
    OsUnlock(&link->TableLock);
    WakeEntryWaiters(link);
    StopCycleTimer(link);
    if (!link->ThreadStarted) return;
    link->StopFlag.store(1);
    // Raised before the wake: a receive call that begins after the wake's
    // one-shot flag was taken down sees the stop flag first.
    if (link->Wake) link->Wake(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL);
    OsWaitEvent(&link->ThreadEnd, OS_WAIT_FOREVER);
    OsDestroyThread(&link->Thread);
    link->ThreadStarted = 0;
}

void CanLinkDestroy(CanLink *link) {
    if (!link) return;
    CanLinkStop(link);
    Unmake(link, LINK_PART_COUNT);
}

int CanLinkAwaitOpen(CanLink *link, uint32_t limitMs) {
    if (!link) return 0;
    const int32_t now = link->State.load();
    if (now != LINK_OPENING) return now == LINK_OPEN;
    const uint32_t since = OsTickCount();
    OsLock(&link->TableLock);
    for (;;) {
        const uint32_t elapsed = OsTickCount() - since;
        if (link->State.load() != LINK_OPENING || elapsed >= limitMs) break;
        OsCondWait(&link->StateSignal, &link->TableLock, limitMs - elapsed);
    }
    const int open = link->State.load() == LINK_OPEN;
    OsUnlock(&link->TableLock);
    return open;
}
