// Building and searching the identifier index.
#include "can/id_index.h"

#include <algorithm>

#include "can/mul_announce.h"
#include "can/recv_table.h"
#include "os/os.h"

namespace {

struct Keyed {
    uint32_t  Mask;
    uint32_t  Id;     // RespID & Mask
    int32_t   Ext;    // -1 any frame type
    int32_t   Own;    // 1: the definition's own entry (its position keeps it apart)
    int32_t   Pos;    // list order, so that "first in the list" survives the sort
    FrameDef *Def;
    int32_t   Announce;  // 1: the key of Def's announcements, not of its RespID
};

bool SameEntry(const Keyed &a, const Keyed &b) {
    return a.Mask == b.Mask && a.Id == b.Id && a.Ext == b.Ext && !a.Own && !b.Own;
}

// All-ones first, then by value: the entries of plain identifiers come first.
bool MaskBefore(uint32_t a, uint32_t b) { return a != b && (a == 0xFFFFFFFFu || (b != 0xFFFFFFFFu && a > b)); }

bool KeyedBefore(const Keyed &a, const Keyed &b) {
    if (a.Mask != b.Mask) return MaskBefore(a.Mask, b.Mask);
    if (a.Id != b.Id) return a.Id < b.Id;
    if (a.Ext != b.Ext) return a.Ext < b.Ext;
    if (a.Own != b.Own) return a.Own < b.Own;
    return a.Pos < b.Pos;
}

Keyed KeyOf(FrameDef *def, int32_t pos) {
    const uint32_t mask = RespMaskOf(def);
    const int32_t ext = mask == 0xFFFFFFFFu ? -1 : (def->CANFramType == 1 ? 1 : 0);
    return {mask, ResponseKey(def) & mask, ext, HasOwnEntry(def) ? 1 : 0, pos, def, 0};
}

// The announcements' key: the same mask and frame type as the RespID's, in a
// shared entry.
Keyed AnnounceKeyOf(FrameDef *def, int32_t pos) {
    Keyed k = KeyOf(def, pos);
    k.Id = AnnounceKey(def) & k.Mask;
    k.Own = 0;
    k.Announce = 1;
    return k;
}

// One key per definition, and one more per definition that announces.
int32_t CountKeys(const FrameDef *list) {
    int32_t n = 0;
    for (; list; list = list->Next) n += 1 + DefAnnounces(list);
    return n;
}

void CountDistinct(const Keyed *k, int32_t n, int32_t *entries, int32_t *masks) {
    *entries = *masks = 0;
    for (int32_t i = 0; i < n; ++i) {
        *entries += (i == 0 || !SameEntry(k[i], k[i - 1]));
        *masks += (i == 0 || k[i].Mask != k[i - 1].Mask);
    }
}

// One definition of the entry's identifier; the group is walked in list order.
void TakeDef(IdEntry *e, const Keyed &k) {
    if (!DefServes(k.Def)) return;
    e->Served = 1;
    if (k.Announce || k.Def->MulFrameType != 0) return;
    if (!e->Single) e->Single = k.Def;
    if (k.Def->Slave) e->SlaveSingle = 1;
}

// The shared entry of a key, or null.
IdEntry *SharedEntry(const IdIndex *index, const Keyed &key);

void AttachSessions(IdIndex *index, MulFrameSession *sessions) {
    for (MulFrameSession *s = sessions; s; s = s->Next) {
        if (!s->Def) continue;
        IdEntry *e = FindDefEntry(index, s->Def);
        if (e && !e->Session) e->Session = s;
        IdEntry *a = DefAnnounces(s->Def) ? SharedEntry(index, AnnounceKeyOf(s->Def, 0)) : nullptr;
        if (a && !a->Announced) a->Announced = s;
    }
}

// Entries in key order from the sorted definitions, each with its guard.
void FillEntries(IdIndex *index, const Keyed *keyed, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (i == 0 || keyed[i].Mask != keyed[i - 1].Mask) index->Masks[index->MaskCount++] = keyed[i].Mask;
        if (i == 0 || !SameEntry(keyed[i], keyed[i - 1])) {
            IdEntry *e = &index->Entries[index->Count];
            e->Guard = &index->Guards[index->Count % index->GuardCount];
            e->Id = keyed[i].Id;
            e->Mask = keyed[i].Mask;
            e->Ext = keyed[i].Ext;
            e->Matched = keyed[i].Own ? keyed[i].Def : nullptr;
            if (const FrameOptions *o = e->Matched ? e->Matched->Options : nullptr) {
                e->Match = PackRule(o->RespMatch, o->RespMatchLen, o->RespMatchMask, o->RespMatchMaskLen);
                e->Fail = PackRule(o->RespFail, o->RespFailLen, o->RespFailMask, o->RespFailMaskLen);
            }
            index->Count++;
        }
        TakeDef(&index->Entries[index->Count - 1], keyed[i]);
    }
}

// The guards of count entries; false when one could not be made (those
// made are counted for FreeIdIndex).
bool MakeGuards(IdIndex *index, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        IdGuard *g = &index->Guards[i];
        if (!OsCreateMutex(&g->Lock)) return false;
        if (!OsCreateCond(&g->Signal)) {
            OsDestroyMutex(&g->Lock);
            return false;
        }
        index->GuardCount = i + 1;
    }
    return true;
}

// The first entry of (mask, id) in sort order, or where it would be.
IdEntry *LowerBound(const IdIndex *index, uint32_t mask, uint32_t id) {
    IdEntry *end = index->Entries + index->Count;
    return std::lower_bound(index->Entries, end, 0, [mask, id](const IdEntry &e, int) {
        return e.Mask != mask ? MaskBefore(e.Mask, mask) : e.Id < id;
    });
}

IdEntry *SharedEntry(const IdIndex *index, const Keyed &key) {
    IdEntry *it, *end;
    MaskedRange(index, key.Mask, key.Id, &it, &end);
    for (; it != end; ++it)
        if (it->Ext == key.Ext && !it->Matched) return it;
    return nullptr;
}

}  // namespace

bool HasOwnEntry(const FrameDef *def) {
    const FrameOptions *o = def->Options;
    return o && def->MulFrameType == 0 && (o->RespMatchLen > 0 || o->RespEchoLen > 0);
}

IdIndex *BuildIdIndex(FrameDef *list, MulFrameSession *sessions) {
    int32_t n = CountKeys(list);
    auto *index = static_cast<IdIndex *>(OsAlloc(sizeof(IdIndex)));
    auto *keyed = static_cast<Keyed *>(OsAlloc(sizeof(Keyed) * (n ? n : 1)));
    if (!index || !keyed) {
        OsFree(keyed);
        OsFree(index);
        return nullptr;
    }
    int32_t pos = 0;
    for (FrameDef *d = list; d; d = d->Next) {
        keyed[pos] = KeyOf(d, pos);
        ++pos;
        if (DefAnnounces(d)) {
            keyed[pos] = AnnounceKeyOf(d, pos);
            ++pos;
        }
    }
    std::sort(keyed, keyed + n, KeyedBefore);
    int32_t entries = 0, masks = 0;
    CountDistinct(keyed, n, &entries, &masks);
    // Entries, guards and masks in one block.
    const int32_t guards = entries < ID_GUARDS ? (entries ? entries : 1) : ID_GUARDS;
    const size_t entryBytes = sizeof(IdEntry) * size_t(entries ? entries : 1);
    const size_t guardBytes = sizeof(IdGuard) * size_t(guards);
    auto *block = static_cast<char *>(OsAlloc(entryBytes + guardBytes + sizeof(uint32_t) * size_t(masks ? masks : 1)));
    index->Entries = reinterpret_cast<IdEntry *>(block);
    index->Guards = block ? reinterpret_cast<IdGuard *>(block + entryBytes) : nullptr;
    index->Masks = block ? reinterpret_cast<uint32_t *>(block + entryBytes + guardBytes) : nullptr;
    const bool made = block && MakeGuards(index, guards);
    if (made) FillEntries(index, keyed, n);
    OsFree(keyed);
    if (!made) {
        FreeIdIndex(index);
        return nullptr;
    }
    AttachSessions(index, sessions);
    return index;
}

void FreeIdIndex(IdIndex *index) {
    if (!index) return;
    for (int32_t i = 0; i < index->GuardCount; ++i) {
        OsDestroyCond(&index->Guards[i].Signal);
        OsDestroyMutex(&index->Guards[i].Lock);
    }
    OsFree(index->Entries);
    OsFree(index);
}

void MaskedRange(const IdIndex *index, uint32_t mask, uint32_t id, IdEntry **first, IdEntry **end) {
    IdEntry *all = index->Entries + index->Count;
    IdEntry *it = LowerBound(index, mask, id & mask);
    *first = it;
    while (it != all && it->Mask == mask && it->Id == (id & mask)) ++it;
    *end = it;
}

IdEntry *FindIdEntry(const IdIndex *index, uint32_t id) {
    if (!index) return nullptr;
    IdEntry *it, *end;
    MaskedRange(index, 0xFFFFFFFFu, id, &it, &end);
    return it != end && !it->Matched ? it : nullptr;
}

IdEntry *FindDefEntry(const IdIndex *index, const FrameDef *def) {
    if (!index || !def) return nullptr;
    const Keyed key = KeyOf(const_cast<FrameDef *>(def), 0);
    IdEntry *it, *end;
    MaskedRange(index, key.Mask, key.Id, &it, &end);
    for (; it != end; ++it) {
        if (it->Ext != key.Ext) continue;
        if (key.Own ? it->Matched == def : !it->Matched) return it;
    }
    return nullptr;
}
