/*
 * Works out the extra lines that explain the driver's answer to one request. Loading takes the
 * definition list over from the protocol source, prepares the driver's lookup state from it and
 * records a file line and unit span per definition; a deferred load runs on the first CDATA
 * request. Such a request is then replayed unit by unit with the driver's own lookup: writes that
 * meet a read or slave definition get a line of their own, and units without a definition are
 * gathered into runs. List, lookup state and places belong together and are dropped together.
 */
#include "tools/hmicheck/request_notes.h"

#include <algorithm>
#include <cstdio>

#include "can/id_bytes.h"
#include "request/areas.h"
#include "tools/hmicheck/def_check.h"
#include "tools/hmicheck/proto_source.h"

namespace hmicheck {

namespace {

std::string AreaName(uint8_t area) { return area == AREA_CDATA ? "CDATA" : "area " + std::to_string(area); }

// hi is exclusive: a word span with lo 100 and hi 102 reads "CDATA:W100 to W101". The substr drops
// the area name and its colon from the second half.
std::string Units(uint8_t area, uint8_t type, uint64_t lo, uint64_t hi) {
    std::string a = AreaName(area);
    std::string s = UnitText(a, type, lo);
    if (hi - lo > 1) s += " to " + UnitText(a, type, hi - 1).substr(a.size() + 1);
    return s;
}

std::string IdText(uint32_t id) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%X", id);
    return s;
}

// Runs of units the lookup found nothing for, in request order.
struct Run {
    // Half-open: hi is the first unit after the run.
    uint64_t lo, hi;
};

// Joins a unit only to the last run, so units must come in rising order: 5, 6, 9 become {5, 7} and
// {9, 10}.
void AddUnit(std::vector<Run> &runs, uint64_t unit) {
    if (!runs.empty() && runs.back().hi == unit) ++runs.back().hi;
    else runs.push_back({unit, unit + 1});
}

// What the driver's own areas hold, for a request of one that failed: the
// driver answers 0 beyond them and says no more.
struct AreaRange {
    uint8_t area;
    const char *holds;
};
const AreaRange kAreaRanges[] = {
    {AREA_LAMP, "LAMP holds the 256 lamp bytes of the definitions, LAMP:X0 to LAMP:X255, one whole byte "
                "per address (no .bit)"},
    {AREA_CTRLB, "CTRLB holds the 256 control bytes, CTRLB:X0 to CTRLB:X255, one whole byte per address (no .bit)"},
    {AREA_CTRL, "CTRL has the one address CTRL:X0 (or CTRL:W0)"},
    {AREA_CSID, "CSID holds the 4 identifier bytes of the host's own frame, CSID:W0 to W3"},
    {AREA_CSBYTE, "CSBYTE holds the 8 data bytes of the host's own frame, CSBYTE:W0 to W7"},
    {AREA_CSLEN, "CSLEN has the one address CSLEN:W0 (the length, 0 to 8)"},
    {AREA_RFLAG, "RFLAG has the one address RFLAG:W0 (1: a remote frame)"},
    {AREA_EFLAG, "EFLAG has the one address EFLAG:W0 (1: an extended identifier)"},
    {AREA_SFLAG, "SFLAG has the one address SFLAG:W0 (writing it sends the frame)"},
};

}  // namespace

RequestNotes::~RequestNotes() { Unload(); }

// The lookup state was prepared from list_, so it is released before the list is freed. The places
// hold pointers to the same definitions and must not outlive them either.
void RequestNotes::Unload() {
    if (prepared_) RequestRelease(&state_);
    prepared_ = false;
    FreeFrameList(list_);
    list_ = nullptr;
    places_.clear();
}

void RequestNotes::LoadLater(const std::string &dir, int32_t openSet) {
    Unload();
    dir_ = dir;
    openSet_ = openSet;
    pending_ = true;
}

bool RequestNotes::Load(const std::string &dir, int32_t openSet) {
    // Cleared before the attempt, so a file that cannot be loaded is not read again at every later
    // request.
    pending_ = false;
    Unload();
    ProtoSource src;
    LoadProtoSource(dir, openSet, src);
    const XmlElement *set = src.walk.at;
    size_t n = 0;
    for (const FrameDef *d = src.walk.list; d; d = d->Next) ++n;
    // Definitions and elements are paired by position below, so unequal counts would give wrong
    // lines or index past the children; such a file gets no notes.
    if (!src.walk.list || !set || set->children.size() != n) return false;
    path_ = src.path;
    list_ = src.walk.list;
    // Ownership moves here: without this the destructor of src would free the list that list_ now
    // holds.
    src.walk.list = nullptr;
    // The lookup's index, made as the driver's start makes it, from the
    // frame list alone: no CAN link, no adapter.
    prepared_ = RequestPrepare(&state_, list_, 0) == 1;
    if (!prepared_) {
        // prepared_ is still false, so this frees the list without releasing the state.
        Unload();
        return false;
    }
    size_t i = 0;
    for (const FrameDef *d = list_; d; d = d->Next, ++i) {
        // Qualified because the member PlaceOf hides the free function of the same name.
        DefPlace p = hmicheck::PlaceOf(*set->children[i], d);
        Place place{d, p.partLine, "", 0, 0, 0};
        PartSpan span;
        if (PartSpanOf(d, &span)) {
            place.key = span.Key;
            place.start = span.Start;
            place.end = span.End;
            place.span = Units(static_cast<uint8_t>(span.Key >> 8), static_cast<uint8_t>(span.Key), span.Start, span.End);
        }
        places_.push_back(place);
    }
    return true;
}

const RequestNotes::Place *RequestNotes::PlaceOf(const FrameDef *def) const {
    for (const Place &p : places_)
        if (p.def == def) return &p;
    return nullptr;
}

// The definitions just below and just above unit in its area and type.
std::string RequestNotes::Nearest(uint32_t key, uint32_t unit) const {
    const Place *below = nullptr, *above = nullptr;
    for (const Place &p : places_) {
        // Key 0 marks a part that covers nothing; it is nobody's neighbour.
        if (p.key != key || !p.key) continue;
        // end is exclusive, so a definition ending exactly at unit counts as below it. With spans
        // 10 to 12 and 20 to 22, unit 15 gets both as neighbours, while a span that contains the
        // unit is neither below nor above.
        if (p.end <= unit && (!below || p.end > below->end)) below = &p;
        if (p.start > unit && (!above || p.start < above->start)) above = &p;
    }
    std::string s;
    for (const Place *p : {below, above})
        if (p) s += (s.empty() ? "" : ", ") + p->span + " (line " + std::to_string(p->line) + ")";
    return s.empty() ? "the file has no definition of this area and type" : "nearest: " + s;
}

std::vector<std::string> RequestNotes::For(uint64_t address, int32_t direction, int32_t count, int32_t answer,
                                           std::vector<const FrameDef *> *served) {
    std::vector<std::string> notes;
    DataStep work = UnpackHmiAddress(static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32));
    if (work.Area != AREA_CDATA && answer != 1) {
        for (const AreaRange &r : kAreaRanges)
            if (r.area == work.Area) notes.push_back(std::string("the driver answered 0: ") + r.holds);
        return notes;
    }
    if (work.Area == AREA_CDATA && pending_) Load(dir_, openSet_);
    if (!list_ || work.Area != AREA_CDATA || count < 1) return notes;
    uint32_t key = uint32_t{work.Area} << 8 | work.Type;
    std::vector<Run> uncovered;
    for (int32_t done = 0; done < count;) {
        // The lookup takes def by address and leaves its find there, so each round starts again
        // from the head of the list.
        FrameDef *def = list_;
        if (!FindPartDef(&state_, &def, &work, direction)) {
            AddUnit(uncovered, work.Address);
            if (direction == 1) break;  // the driver's write ends here
            work.Address += 1;
            done += 1;
            continue;
        }
        if (served && std::find(served->begin(), served->end(), def) == served->end()) served->push_back(def);
        const Place *p = PlaceOf(def);
        std::string at = "line " + std::to_string(p ? p->line : 0);
        std::string units = Units(work.Area, work.Type, work.Address, work.Address + 1);
        // A slave definition refuses a word write before touching its
        // template while the device's frame is not fresh, read one or not.
        const bool templateWrite = !def->MulFrameType && work.Type != TYPE_BIT;
        // A failed word write to a slave's read definition is left to the next branch, because the
        // missing fresh request explains that failure and the template does not.
        if (direction == 1 && work.MatchOther && !(templateWrite && def->Slave && answer != 1))
            notes.push_back(units + " is covered only by the read definition of " + at + ": " +
                            (def->MulFrameType    ? "the driver refuses the write"
                             : work.Type == TYPE_BIT ? "the driver does nothing with a bit written there"
                                                   : "the write changes that definition's request template and sends it, "
                                                     "so its next reads ask with the changed request"));
        else if (direction == 1 && def->Slave && answer != 1)
            notes.push_back(units + " belongs to the slave definition of " + at +
                            ": the driver takes a write only while the device's request (RespID " +
                            IdText(IdFromBytes(def->RespID)) +
                            ") is fresh, and it was not");
        int32_t length = def->PartInfo.DataByteLen;
        if (direction == 1 && def->Format == 1 && length == 0) length = 1;
        // Advances by what this definition serves of the remaining units, so that the next lookup
        // starts where the driver's would.
        int32_t step = StepUnits(&work, work.MatchStart, length, count - done, def->PartInfo.ByteOrder);
        // Each round must move on by at least one unit, or the loop would not end.
        if (step < 1) step = 1;
        work.Address += static_cast<uint32_t>(step);
        done += step;
    }
    // One line per run: a read of 40 neighbouring units without a definition gives a single note,
    // with the neighbours looked up from its first unit.
    for (const Run &r : uncovered) {
        std::string what = "no definition covers " + Units(work.Area, work.Type, r.lo, r.hi);
        if (direction == 0)
            what += "; the driver answers 1 with zeros after " + std::to_string(UNCOVERED_READ_PAUSE_MS) + " ms each";
        else
            what += " for writes; the driver answers 0 and sends nothing from here on";
        notes.push_back(what + " (" + Nearest(key, static_cast<uint32_t>(r.lo)) + ")");
    }
    return notes;
}

}  // namespace hmicheck
