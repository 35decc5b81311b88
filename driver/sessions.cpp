#include "driver/sessions.h"

#include "os/os.h"

namespace {

MulFrameSession *NewSession(FrameDef *def) {
    auto *session = static_cast<MulFrameSession *>(OsAlloc(sizeof(MulFrameSession)));
    if (!session) return nullptr;
    session->No = def->No;
    session->Def = def;
    if (!OsCreateEvent(&session->Done, 1, 0)) {
        OsFree(session);
        return nullptr;
    }
    return session;
}

}  // namespace

int PrepareDefinitions(CanLink *link) {
    MulFrameSession **tail = &link->MulSessions;
    while (*tail) tail = &(*tail)->Next;
    for (FrameDef *def = link->FrameList; def; def = def->Next) {
        if (def->MulFrameType != 0) {
            MulFrameSession *session = NewSession(def);
            if (!session) return 0;
            *tail = session;
            tail = &session->Next;
        }
    }
    return 1;
}

void ReleaseSessions(CanLink *link) {
    MulFrameSession *session = link->MulSessions;
    while (session) {
        MulFrameSession *next = session->Next;
        OsDestroyEvent(&session->Done);
        OsFree(session);
        session = next;
    }
    link->MulSessions = nullptr;
}
