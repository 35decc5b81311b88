// The link's identifier index: every RespID of the definition list, sorted,
// with what the receive thread does with frames of that identifier and the
// identifier's entry of the last-frame table. The list is read-only while
// the driver runs, so the answer of the definition match and of the session
// search is the same for every frame of one identifier: it is worked out
// once at start, and each received frame then costs one binary search. The
// request path finds a definition's table entry through the same index.
#pragma once

#include <cstdint>

#include "can/can_link.h"

struct IdEntry {
    uint32_t Id;
    int32_t  Served;            // a definition of Id answers or expects answers
    FrameDef *Single;           // the first such single-frame definition in list order
    MulFrameSession *Session;   // the first session whose definition answers with Id
    // Guards Stored and the table entry behind it, so that readers and the
    // store of different identifiers never wait for each other.
    OsMutex  Lock;
    RecvFrame *Stored;          // Id's table entry once stored
    // Readers waiting for a store into this entry (under Lock); a store
    // broadcasts Signal only when there are some.
    OsCond   Signal;
    uint32_t Waiters;
};

struct IdIndex {
    int32_t  Count;
    IdEntry *Entries;  // sorted by Id, one per distinct RespID
};

// The index of list, with Session resolved from sessions. Null when memory
// is short.
IdIndex *BuildIdIndex(FrameDef *list, MulFrameSession *sessions);
void     FreeIdIndex(IdIndex *index);
IdEntry *FindIdEntry(const IdIndex *index, uint32_t id);
// A definition that neither answers nor expects an answer serves nothing.
inline bool DefServes(const FrameDef *def) { return def->Slave || def->TransType; }
