// Building and searching the identifier index.
#include "can/id_index.h"

#include <algorithm>

#include "can/recv_table.h"
#include "os/os.h"

namespace {

struct Keyed {
    uint32_t  Id;
    int32_t   Pos;  // list order, so that "first in the list" survives the sort
    FrameDef *Def;
};

int32_t CountDefs(const FrameDef *list) {
    int32_t n = 0;
    for (; list; list = list->Next) ++n;
    return n;
}

int32_t CountDistinct(const Keyed *k, int32_t n) {
    int32_t d = 0;
    for (int32_t i = 0; i < n; ++i) d += (i == 0 || k[i].Id != k[i - 1].Id);
    return d;
}

// One definition of the entry's identifier; the group is walked in list order.
void TakeDef(IdEntry *e, FrameDef *def) {
    if (!DefServes(def)) return;
    e->Served = 1;
    if (def->MulFrameType == 0 && !e->Single) e->Single = def;
}

void AttachSessions(IdIndex *index, MulFrameSession *sessions) {
    for (MulFrameSession *s = sessions; s; s = s->Next) {
        IdEntry *e = s->Def ? FindIdEntry(index, ResponseKey(s->Def)) : nullptr;
        if (e && !e->Session) e->Session = s;
    }
}

// Entries in Id order from the sorted definitions, each with its signal.
int FillEntries(IdIndex *index, const Keyed *keyed, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (i == 0 || keyed[i].Id != keyed[i - 1].Id) {
            IdEntry *e = &index->Entries[index->Count];
            if (!OsCreateMutex(&e->Lock)) return 0;
            if (!OsCreateCond(&e->Signal)) {
                OsDestroyMutex(&e->Lock);
                return 0;
            }
            e->Id = keyed[i].Id;
            index->Count++;
        }
        TakeDef(&index->Entries[index->Count - 1], keyed[i].Def);
    }
    return 1;
}

}  // namespace

IdIndex *BuildIdIndex(FrameDef *list, MulFrameSession *sessions) {
    int32_t n = CountDefs(list);
    auto *index = static_cast<IdIndex *>(OsAlloc(sizeof(IdIndex)));
    auto *keyed = static_cast<Keyed *>(OsAlloc(sizeof(Keyed) * (n ? n : 1)));
    if (!index || !keyed) {
        OsFree(keyed);
        OsFree(index);
        return nullptr;
    }
    int32_t pos = 0;
    for (FrameDef *d = list; d; d = d->Next, ++pos) keyed[pos] = {ResponseKey(d), pos, d};
    std::sort(keyed, keyed + n, [](const Keyed &a, const Keyed &b) {
        return a.Id != b.Id ? a.Id < b.Id : a.Pos < b.Pos;
    });
    int32_t distinct = CountDistinct(keyed, n);
    index->Entries = static_cast<IdEntry *>(OsAlloc(sizeof(IdEntry) * (distinct ? distinct : 1)));
    const int filled = index->Entries && FillEntries(index, keyed, n);
    OsFree(keyed);
    if (!filled) {
        FreeIdIndex(index);
        return nullptr;
    }
    AttachSessions(index, sessions);
    return index;
}

void FreeIdIndex(IdIndex *index) {
    if (!index) return;
    for (int32_t i = 0; i < index->Count; ++i) {
        OsDestroyCond(&index->Entries[i].Signal);
        OsDestroyMutex(&index->Entries[i].Lock);
    }
    OsFree(index->Entries);
    OsFree(index);
}

IdEntry *FindIdEntry(const IdIndex *index, uint32_t id) {
    if (!index) return nullptr;
    IdEntry *end = index->Entries + index->Count;
    IdEntry *it = std::lower_bound(index->Entries, end, id,
                                   [](const IdEntry &e, uint32_t key) { return e.Id < key; });
    return (it != end && it->Id == id) ? it : nullptr;
}
