// Sessions: the last completed transfer of each multi-frame definition.
// The receive thread delivers and the request path copies under the table
// lock; the Done event tells waiters that a delivery happened.
#include "can/mul_session.h"

#include <cstring>

namespace {

void LockTable(CanLink *link) {
    if (link) OsLock(&link->TableLock);
}

void UnlockTable(CanLink *link) {
    if (link) OsUnlock(&link->TableLock);
}

}  // namespace

MulFrameSession *FindSession(const FrameDef *def, CanLink *link) {
    if (!def || !link) return nullptr;
    for (MulFrameSession *s = link->MulSessions; s; s = s->Next)
        if (s->No == def->No) return s;
    return nullptr;
}

int SetSessionDone(const FrameDef *def, int flag, CanLink *link) {
    MulFrameSession *s = FindSession(def, link);
    if (!s) return 0;
    if (flag)
        OsSetEvent(&s->Done);
    else
        OsResetEvent(&s->Done);
    return 1;
}

int CopySessionOut(MulFrameSession *dst, const FrameDef *def, CanLink *link) {
    MulFrameSession *s = FindSession(def, link);
    if (!s || !dst) return 0;
    OsLock(&link->TableLock);
    s->ReadCount += 1;
    s->ReadTick = OsTickCount();
    // Field by field: the event belongs to the session and is in use by
    // other threads, so the copy leaves the destination's event alone.
    dst->No = s->No;
    dst->RecvLen = s->RecvLen;
    dst->ReadCount = s->ReadCount;
    dst->DoneTick = s->DoneTick;
    dst->ReadTick = s->ReadTick;
    std::memcpy(dst->Data, s->Data, sizeof dst->Data);
    dst->Def = s->Def;
    dst->Next = s->Next;
    OsUnlock(&link->TableLock);
    return 1;
}

int WaitSessionDone(const FrameDef *def, CanLink *link) {
    MulFrameSession *s = FindSession(def, link);
    if (!s) return 0;
    // A negative time-out would turn into an endless wait.
    uint32_t ms = def->outTIME > 0 ? uint32_t(def->outTIME) : 0;
    return OsWaitEvent(&s->Done, ms) ? 1 : 0;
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
    if (!session) return 0;
    if (count < 0) count = 0;
    if (count > MUL_IMAGE_BYTES) count = MUL_IMAGE_BYTES;
    LockTable(link);
    session->RecvLen = count;
    session->DoneTick = OsTickCount();
    session->ReadCount = 0;
    if (bytes && count) std::memcpy(session->Data, bytes, size_t(count));
    UnlockTable(link);
    OsSetEvent(&session->Done);
    return 1;
}
