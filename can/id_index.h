// Receive-side index from a received identifier to what the receive thread
// does with it. The definition list is read-only while the driver runs, so
// the answer of FindFrameDef and of the session search is the same for every
// frame of one identifier: it is worked out once at start, and each frame
// then costs one binary search instead of two list walks.
#pragma once

#include <cstdint>

#include "can/can_link.h"

struct IdEntry {
    uint32_t Id;
    int32_t  Served;            // FindFrameDef's answer for Id
    FrameDef *Single;           // FindFrameDef's cursor for Id
    MulFrameSession *Session;   // first session whose definition answers with Id
    RecvFrame *Stored;          // Id's table entry once stored (written under TableLock)
};

struct IdIndex {
    int32_t  Count;
    IdEntry *Entries;  // sorted by Id, one per distinct RespID
};

// Null when memory is short.
IdIndex *BuildIdIndex(FrameDef *list);
void     FreeIdIndex(IdIndex *index);
IdEntry *FindIdEntry(const IdIndex *index, uint32_t id);
// Resolves Session of every entry from the session list (receive thread,
// before its first pass).
void     AttachSessions(IdIndex *index, MulFrameSession *sessions);
