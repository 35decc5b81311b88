// The status areas: the parts of the host's own ad-hoc frame, and its send.
// StatusLock is held for the whole of every read and write, the send
// included, so a frame never goes out built from half-updated parts.
#include "can/tx.h"
#include "request/areas.h"

namespace {

constexpr uint8_t CS_LEN_MAX = 8;

// One table of the ad-hoc frame: how many addresses it has and whether it
// stores and reads 0 or 1 only.
struct StatusTable {
    uint32_t Size;
    bool Flag;
};

bool TableOf(uint8_t area, StatusTable *t) {
    switch (area) {
    case AREA_CSID:   *t = {4, false}; return true;
    case AREA_CSBYTE: *t = {8, false}; return true;
    case AREA_CSLEN:  *t = {1, false}; return true;
    case AREA_RFLAG:
    case AREA_EFLAG:
    case AREA_SFLAG:  *t = {1, true}; return true;
    default:          return false;
    }
}

// The byte behind address a (within the table's size) of an area.
uint8_t *Slot(RequestState *s, uint8_t area, uint32_t a) {
    switch (area) {
    case AREA_CSID:   return &s->CsId[a];
    case AREA_CSBYTE: return &s->CsByte[a];
    case AREA_CSLEN:  return &s->CsLen;
    case AREA_RFLAG:  return &s->RFlag;
    case AREA_EFLAG:  return &s->EFlag;
    default:          return &s->SFlag;
    }
}

// The addresses a request covers: from address to the table's end, at most
// count. 0 when it covers none.
uint32_t RunLength(const StatusTable &t, uint32_t address, int32_t count) {
    if (count <= 0 || address >= t.Size) return 0;
    uint32_t room = t.Size - address;
    return static_cast<uint32_t>(count) < room ? static_cast<uint32_t>(count) : room;
}

uint8_t StoredValue(uint8_t area, const StatusTable &t, uint16_t word) {
    if (t.Flag) return word != 0 ? 1 : 0;
    if (area == AREA_CSLEN) return word <= CS_LEN_MAX ? static_cast<uint8_t>(word) : CS_LEN_MAX;
    return static_cast<uint8_t>(word);
}

// The ad-hoc frame from its parts; CSID address 0 is the least significant
// identifier byte.
int SendAdHocFrame(RequestState *s) {
    TxFrame tx{};
    for (int i = 0; i < 4; ++i) tx.Id[i] = s->CsId[3 - i];
    for (int i = 0; i < 8; ++i) tx.Data[i] = s->CsByte[i];
    tx.Len = s->CsLen;
    return SendUserReg(s->RFlag, s->EFlag, &tx) ? 1 : 0;
}

int ReadLocked(RequestState *s, uint8_t area, uint32_t address, uint16_t *words, int32_t count) {
    StatusTable t;
    if (!TableOf(area, &t)) return 0;
    uint32_t n = RunLength(t, address, count);
    for (uint32_t i = 0; i < n; ++i) words[i] = *Slot(s, area, address + i);
    return n ? 1 : 0;
}

int WriteLocked(RequestState *s, uint8_t area, uint32_t address, uint16_t *words, int32_t count) {
    StatusTable t;
    if (!TableOf(area, &t)) return 0;
    uint32_t n = RunLength(t, address, count);
    for (uint32_t i = 0; i < n; ++i) *Slot(s, area, address + i) = StoredValue(area, t, words[i]);
    if (n == 0) return 0;
    if (area != AREA_SFLAG) return 1;
    return s->SFlag ? SendAdHocFrame(s) : 0;
}

typedef int (*StatusOp)(RequestState *s, uint8_t area, uint32_t address, uint16_t *words, int32_t count);

int UnderStatusLock(RequestState *state, StatusOp op, uint32_t addrLow, uint32_t addrHigh, uint16_t *words,
                    int32_t count) {
    if (!state || !words) return 0;
    OsLock(&state->StatusLock);
    int result = op(state, static_cast<uint8_t>(addrLow >> 16), addrHigh, words, count);
    OsUnlock(&state->StatusLock);
    return result;
}

}  // namespace

int ReadStatusArea(CanLink *, RequestState *state, uint32_t addrLow, uint32_t addrHigh, int32_t,
                   uint16_t *words, int32_t count, uint32_t) {
    return UnderStatusLock(state, ReadLocked, addrLow, addrHigh, words, count);
}

int WriteStatusArea(CanLink *, RequestState *state, uint32_t addrLow, uint32_t addrHigh, int32_t,
                    uint16_t *words, int32_t count, uint32_t) {
    return UnderStatusLock(state, WriteLocked, addrLow, addrHigh, words, count);
}
