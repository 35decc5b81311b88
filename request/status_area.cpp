// The status areas: the parts of the host's own ad-hoc frame, and its send.
// StatusLock is held for the whole of every read and write, the send
// included, so a frame never goes out built from half-updated parts.
#include "can/tx.h"
#include "request/areas.h"

namespace {

constexpr uint8_t CS_LEN_MAX = 8;

// One table of the ad-hoc frame: its area, how many addresses it has,
// whether it stores and reads 0 or 1 only, and the bytes behind it.
struct StatusTable {
    uint8_t Area;
    uint32_t Size;
    bool Flag;
    uint8_t *(*Bytes)(RequestState *s);
};

constexpr StatusTable STATUS_TABLES[] = {
    {AREA_CSID, 4, false, [](RequestState *s) { return s->CsId; }},
    {AREA_CSBYTE, 8, false, [](RequestState *s) { return s->CsByte; }},
    {AREA_CSLEN, 1, false, [](RequestState *s) { return &s->CsLen; }},
    {AREA_RFLAG, 1, true, [](RequestState *s) { return &s->RFlag; }},
    {AREA_EFLAG, 1, true, [](RequestState *s) { return &s->EFlag; }},
    {AREA_SFLAG, 1, true, [](RequestState *s) { return &s->SFlag; }},
};

const StatusTable *TableOf(uint8_t area) {
    for (const StatusTable &t : STATUS_TABLES) {
        if (t.Area == area) return &t;
    }
    return nullptr;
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
    return SendUserReg(s->RFlag, s->EFlag, &tx) == 1 ? 1 : 0;
}

int ReadLocked(RequestState *s, uint8_t area, uint32_t address, uint16_t *words, int32_t count) {
    const StatusTable *t = TableOf(area);
    if (!t) return 0;
    uint32_t n = RunLength(*t, address, count);
    const uint8_t *bytes = t->Bytes(s);
    for (uint32_t i = 0; i < n; ++i) words[i] = bytes[address + i];
    return n ? 1 : 0;
}

int WriteLocked(RequestState *s, uint8_t area, uint32_t address, uint16_t *words, int32_t count) {
    const StatusTable *t = TableOf(area);
    if (!t) return 0;
    uint32_t n = RunLength(*t, address, count);
    uint8_t *bytes = t->Bytes(s);
    for (uint32_t i = 0; i < n; ++i) bytes[address + i] = StoredValue(area, *t, words[i]);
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
