// The link's identifier index: every RespID of the definition list, sorted,
// with what the receive thread does with frames of that identifier and the
// identifier's entry of the last-frame table. The list is read-only while
// the driver runs, so the answer of the definition match and of the session
// search is the same for every frame of one identifier: it is worked out
// once at start, and each received frame then costs one binary search per
// identifier mask in use (one in a file without RespMask). The request path
// finds a definition's table entry through the same index.
//
// Entries are keyed by (mask, RespID & mask); a definition whose transfers
// are announced (MulAnnounceID) has its announcement identifier keyed the same
// way beside its RespID. Definitions without a data
// match or echo share their identifier's entry, exactly as without the
// optional attributes; a single-frame definition with RespMatch or RespEcho
// has an entry of its own beside it (its own stored answer, freshness and
// wait), which a frame reaches only when its data passes that definition's
// match. A masked entry also requires the frame type of its definitions.
#pragma once

#include <cstdint>

#include "can/can_link.h"
#include "can/resp_match.h"

// The lock and signal of the entries: an index has up to ID_GUARDS of them,
// one per entry while there are no more entries than that, and entries
// beyond share them in turn. Readers and the store of identifiers with
// different guards never wait for each other; those that share one wait only
// for the copy of an entry, and a store's broadcast wakes, besides the
// readers of its entry, only the readers of the entries that share its guard,
// who look again and wait on. So an identifier costs no mutex and condition
// variable of its own (88 bytes on 64-bit Linux). No one holds two entries'
// locks at once.
constexpr int32_t ID_GUARDS = 64;
struct IdGuard {
    OsMutex Lock;
    OsCond  Signal;
};

struct IdEntry {
    // What the receive thread looks at for every frame of the key, together.
    uint32_t Id;                // RespID & Mask
    uint32_t Mask;              // the identifier mask; all ones without RespMask
    int32_t  Ext;               // -1 any frame type; 0 standard, 1 extended only (masked entries)
    int32_t  Served;            // a definition of Id answers or expects answers
    // The definition with a data match or echo that owns this entry, or null
    // for the entry that all other definitions of Id share; its RespMatch and
    // RespFail packed for the one-step comparison.
    const FrameDef *Matched;
    PackedRule Match;
    PackedRule Fail;
    FrameDef *Single;           // the first such single-frame definition in list order
    MulFrameSession *Session;   // the first session whose definition answers with Id
    // The first session whose definition's transfers are announced with Id
    // (MulAnnounceID under the definition's mask, mul_announce.h).
    MulFrameSession *Announced;
    // Guards Stored and the table entry behind it, and signals its stores
    // (IdGuard above).
    IdGuard *Guard;
    RecvFrame *Stored;          // Id's table entry once stored
    // Readers waiting for a store into this entry (under the guard's lock);
    // a store broadcasts the guard's signal only when there are some.
    uint32_t Waiters;
    // A slave single-frame definition shares the entry, wherever it stands
    // in the list: a remote frame is its device's request and raises Fresh.
    int32_t  SlaveSingle;
    // The request bytes last sent by Matched (under Lock), which RespEcho
    // compares answers with.
    uint8_t  Sent[8];
};

struct IdIndex {
    int32_t  Count;
    IdEntry *Entries;    // sorted by (Mask, Id, Ext, shared entry first, list order)
    int32_t  MaskCount;  // distinct masks, all ones first when in use
    uint32_t *Masks;     // in the same block as Entries
    int32_t  GuardCount; // made so far
    IdGuard *Guards;     // in the same block too
};

// The index of list, with Session resolved from sessions. Null when memory
// is short.
IdIndex *BuildIdIndex(FrameDef *list, MulFrameSession *sessions);
void     FreeIdIndex(IdIndex *index);
// The shared entry of an unmasked identifier (what a definition without
// optional attributes uses), or null.
IdEntry *FindIdEntry(const IdIndex *index, uint32_t id);
// The entry def's answers go to: its own, or the one it shares; null when
// def is not in the index's list.
IdEntry *FindDefEntry(const IdIndex *index, const FrameDef *def);
// The entries of mask's key for a received identifier: [*first, *end).
void     MaskedRange(const IdIndex *index, uint32_t mask, uint32_t id, IdEntry **first, IdEntry **end);
// A definition that neither answers nor expects an answer serves nothing.
inline bool DefServes(const FrameDef *def) { return def->Slave || def->TransType; }
// A single-frame definition with a data match or an echo keeps an entry of its own.
bool HasOwnEntry(const FrameDef *def);
