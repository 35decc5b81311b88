// Sessions: the last completed transfer of each multi-frame definition.
// The receive side delivers and the request path copies under the table
// lock; the delivery count and the session's signal tell waiters that a
// delivery happened.
#include "can/mul_session.h"

#include <cstring>

#include "can/link_wait.h"

namespace {

// Caller holds TableLock. Field by field: the signal belongs to the session
// and is in use by other threads, so the copy leaves the destination's alone.
void CopyLocked(MulFrameSession *dst, MulFrameSession *s) {
    s->ReadCount += 1;
    s->ReadTick = OsTickCount();
    dst->No = s->No;
    dst->RecvLen = s->RecvLen;
    dst->DoneCount = s->DoneCount;
    dst->ReadCount = s->ReadCount;
    dst->DoneTick = s->DoneTick;
    dst->ReadTick = s->ReadTick;
    std::memcpy(dst->Data, s->Data, sizeof dst->Data);
    dst->Def = s->Def;
    dst->Next = s->Next;
}

// Caller holds TableLock.
void StoreLocked(const uint8_t *bytes, int32_t count, MulFrameSession *session) {
    if (count < 0) count = 0;
    if (count > MUL_IMAGE_BYTES) count = MUL_IMAGE_BYTES;
    session->RecvLen = count;
    session->DoneTick = OsTickCount();
    session->ReadCount = 0;
    if (bytes && count) std::memcpy(session->Data, bytes, size_t(count));
    session->DoneCount += 1;
    if (session->Waiters) OsCondBroadcast(&session->DoneSignal);
}

}  // namespace

MulFrameSession *FindSession(const FrameDef *def, CanLink *link) {
    if (!def || !link) return nullptr;
    for (MulFrameSession *s = link->MulSessions; s; s = s->Next)
        if (s->No == def->No) return s;
    return nullptr;
}

uint64_t SessionDoneMark(const FrameDef *def, CanLink *link) {
    MulFrameSession *s = FindSession(def, link);
    if (!s) return 0;
    OsLock(&link->TableLock);
    const uint64_t mark = s->DoneCount;
    OsUnlock(&link->TableLock);
    return mark;
}

uint64_t SessionAskMark(const FrameDef *def, CanLink *link) {
    MulFrameSession *s = FindSession(def, link);
    if (!s) return 0;
    OsLock(&link->TableLock);
    s->Asked.fetch_add(1);
    const uint64_t mark = s->DoneCount;
    OsUnlock(&link->TableLock);
    return mark;
}

int WaitSessionDone(const FrameDef *def, uint64_t mark, MulFrameSession *dst, CanLink *link) {
    MulFrameSession *s = FindSession(def, link);
    if (!s) return 0;
    const uint32_t limit = OutTimeLimit(def->outTIME);
    const uint32_t since = OsTickCount();
    OsLock(&link->TableLock);
    const bool done = WaitForLink(link, &s->DoneSignal, &link->TableLock, &s->Waiters, since, limit,
                                  [&] { return s->DoneCount > mark; });
    if (done && dst) CopyLocked(dst, s);
    OsUnlock(&link->TableLock);
    return done ? 1 : 0;
}

int CopySessionOut(MulFrameSession *dst, const FrameDef *def, CanLink *link) {
    MulFrameSession *s = FindSession(def, link);
    if (!s || !dst) return 0;
    OsLock(&link->TableLock);
    CopyLocked(dst, s);
    OsUnlock(&link->TableLock);
    return 1;
}

int IsSessionFresh(const FrameDef *def, CanLink *link) {
    MulFrameSession *s = FindSession(def, link);
    if (!s) return 0;
    OsLock(&link->TableLock);
    int fresh = s->ReadTick < s->DoneTick + uint32_t(def->outTIME);
    OsUnlock(&link->TableLock);
    return fresh;
}

int DeliverTransfer(const uint8_t *bytes, int32_t count, MulFrameSession *session, CanLink *link) {
    if (!session || !link) return 0;
    OsLock(&link->TableLock);
    StoreLocked(bytes, count, session);
    OsUnlock(&link->TableLock);
    return 1;
}

int DeliverCollected(const uint8_t *bytes, int32_t count, MulFrameSession *session, uint32_t asked,
                     CanLink *link) {
    if (!session || !link) return 0;
    OsLock(&link->TableLock);
    // Checked under the lock that the reader's mark takes: a request counted
    // in before this point has its mark before this delivery, and then the
    // transfer, begun before that request, is not delivered at all.
    const int current = session->Asked.load() == asked;
    if (current) StoreLocked(bytes, count, session);
    OsUnlock(&link->TableLock);
    return current;
}
