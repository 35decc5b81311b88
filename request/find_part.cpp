// The address lookup: which frame definition serves a requested address.
//
// A definition's PartAddr is converted once, at start, into a span of unit
// addresses; the spans are kept sorted by area, type and start so that a
// lookup is a binary search plus a short backward scan, instead of parsing
// every PartAddr on every step. Each entry keeps its definition's place in
// the list, so a lookup that continues from a cursor (after an earlier
// match) uses the same search and only skips the entries before the cursor.
// The results are those of a walk in list order from the cursor: the first
// definition serving the request's direction wins; without one, the last
// matching definition of the other direction is the fallback. Stations never
// decide a match.
#include <algorithm>
#include <functional>

#include "host/address_text.h"
#include "request/areas.h"

namespace {

struct PartEntry {
    PartSpan Span;
    uint64_t MaxEnd;  // largest End of this entry and those before it in its key
    uint32_t Pos;     // place in the definition list
    FrameDef *Def;
};

// A definition's place in the list, sorted by the record's address: where a
// cursor stands is a binary search away.
struct DefPlace {
    const FrameDef *Def;
    uint32_t Pos;
};

// One block: the index, then its entries, then the places (aligned for
// the entries, whose alignment covers the places').
struct alignas(PartEntry) PartIndex {
    uint32_t  Count;     // entries: the definitions whose part covers something
    uint32_t  DefCount;  // places: every definition of the list
    const FrameDef *Head;
    PartEntry *Entries;
    DefPlace  *Places;
};

uint32_t SpanKey(uint8_t area, uint8_t type) { return uint32_t{area} << 8 | type; }

// false when the definition covers nothing: its PartAddr does not convert,
// its length is negative (a configuration error that must not wrap into
// matching everything), zero outside the exact case, or its range ends past
// the 32-bit address range (the unsigned comparison then admits no address).
bool MakeSpan(const FrameDef *def, PartSpan *span) {
    ParsedAddress parsed;
    ParseAddressText16(PartAddrOf(def->PartInfo), &parsed);
    uint64_t packed = ConvertHmiAddress(0, &parsed);
    if (packed == HMI_ADDRESS_INVALID || def->PartInfo.DataByteLen < 0) return false;
    DataStep at = UnpackHmiAddress(static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32));
    int32_t length = PartLength(at.Type, def->PartInfo.DataByteLen, def->PartInfo.ByteOrder);
    span->Key = SpanKey(at.Area, at.Type);
    span->Start = at.Address;
    span->ExactOnly = length == 0 && def->Format == 1;
    span->End = uint64_t{at.Address} + (span->ExactOnly ? 1 : static_cast<uint64_t>(length));
    // An exact part names one address, the last one included.
    return span->End > span->Start && (span->ExactOnly || span->End <= 0xFFFFFFFFull);
}

bool SpanCovers(const PartSpan &span, uint32_t key, uint32_t address, int32_t direction) {
    if (span.Key != key || address < span.Start || address >= span.End) return false;
    return !span.ExactOnly || direction == 1;
}

int Found(FrameDef **cursor, FrameDef *def, DataStep *step, uint32_t start, int32_t other) {
    *cursor = def;
    step->MatchStart = start;
    step->MatchOther = other;
    return 1;
}

bool EntryBefore(const PartEntry &a, const PartEntry &b) {
    if (a.Span.Key != b.Span.Key) return a.Span.Key < b.Span.Key;
    if (a.Span.Start != b.Span.Start) return a.Span.Start < b.Span.Start;
    return a.Pos < b.Pos;
}

bool PlaceBefore(const DefPlace &a, const DefPlace &b) { return std::less<const FrameDef *>()(a.Def, b.Def); }

// The list place of cursor; false when the list has no such record.
bool CursorPos(const PartIndex *index, const FrameDef *cursor, uint32_t *pos) {
    if (cursor == index->Head) {
        *pos = 0;
        return true;
    }
    const DefPlace probe{cursor, 0};
    const DefPlace *places = index->Places;
    const DefPlace *end = places + index->DefCount;
    const DefPlace *at = std::lower_bound(places, end, probe, PlaceBefore);
    if (at == end || at->Def != cursor) return false;
    *pos = at->Pos;
    return true;
}

// Among the entries covering the address whose place is at or after from.
int SearchIndex(const PartIndex *index, uint32_t from, FrameDef **cursor, DataStep *step, int32_t direction) {
    uint32_t key = SpanKey(step->Area, step->Type);
    PartEntry probe{};
    probe.Span.Key = key;
    probe.Span.Start = step->Address;
    probe.Pos = 0xFFFFFFFFu;
    const PartEntry *first = index->Entries;
    const PartEntry *at = std::upper_bound(first, first + index->Count, probe, EntryBefore);
    const PartEntry *served = nullptr;
    const PartEntry *last = nullptr;
    while (at != first) {
        --at;
        if (at->Span.Key != key || at->MaxEnd <= step->Address) break;
        if (at->Pos < from || !SpanCovers(at->Span, key, step->Address, direction)) continue;
        if (at->Def->PartInfo.OperType == direction && (!served || at->Pos < served->Pos)) served = at;
        if (!last || at->Pos > last->Pos) last = at;
    }
    if (served) return Found(cursor, served->Def, step, served->Span.Start, 0);
    *cursor = nullptr;
    return last ? Found(cursor, last->Def, step, last->Span.Start, 1) : 0;
}

void FillMaxEnds(PartIndex *index) {
    for (uint32_t i = 0; i < index->Count; ++i) {
        PartEntry &e = index->Entries[i];
        bool sameKey = i > 0 && index->Entries[i - 1].Span.Key == e.Span.Key;
        e.MaxEnd = sameKey ? std::max(e.Span.End, index->Entries[i - 1].MaxEnd) : e.Span.End;
    }
}

PartIndex *BuildIndex(FrameDef *list) {
    uint32_t n = 0;
    for (FrameDef *def = list; def; def = def->Next) ++n;
    const size_t slots = n ? n : 1;
    auto *index = static_cast<PartIndex *>(OsAlloc(sizeof(PartIndex) + slots * (sizeof(PartEntry) + sizeof(DefPlace))));
    if (!index) return nullptr;
    index->Entries = reinterpret_cast<PartEntry *>(index + 1);
    index->Places = reinterpret_cast<DefPlace *>(index->Entries + slots);
    index->DefCount = n;
    index->Head = list;
    uint32_t pos = 0;
    for (FrameDef *def = list; def; def = def->Next, ++pos) {
        index->Places[pos] = {def, pos};
        PartEntry &e = index->Entries[index->Count];
        if (!MakeSpan(def, &e.Span)) continue;
        e.Pos = pos;
        e.Def = def;
        ++index->Count;
    }
    std::sort(index->Entries, index->Entries + index->Count, EntryBefore);
    std::sort(index->Places, index->Places + n, PlaceBefore);
    FillMaxEnds(index);
    return index;
}

}  // namespace

bool PartSpanOf(const FrameDef *def, PartSpan *span) { return def && span && MakeSpan(def, span); }

int32_t PartLength(uint8_t type, int32_t dataByteLen, int32_t byteOrder) {
    if (type == TYPE_WORD && byteOrder != 4) return static_cast<int32_t>((int64_t{dataByteLen} + 1) / 2);
    return dataByteLen;
}

int FindPartDef(const RequestState *state, FrameDef **cursor, DataStep *step, int32_t direction) {
    if (!cursor || !step) return 0;
    const auto *index = state ? static_cast<const PartIndex *>(state->PartIndex) : nullptr;
    uint32_t from = 0;
    if (!*cursor || !index || !CursorPos(index, *cursor, &from)) {
        *cursor = nullptr;
        return 0;
    }
    return SearchIndex(index, from, cursor, step, direction);
}

int RequestPrepare(RequestState *state, FrameDef *list, int32_t defaultStation) {
    (void)defaultStation;  // stations never decide a match
    if (!state) return 0;
    state->PartIndex = nullptr;
    if (!OsCreateMutex(&state->StatusLock)) return 0;
    state->PartIndex = BuildIndex(list);
    if (!state->PartIndex) {
        OsDestroyMutex(&state->StatusLock);
        return 0;
    }
    return 1;
}

void RequestRelease(RequestState *state) {
    if (!state) return;
    OsFree(state->PartIndex);
    state->PartIndex = nullptr;
    OsDestroyMutex(&state->StatusLock);
}
