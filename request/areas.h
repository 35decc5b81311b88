// The request side beyond the contract of request/request.h: area codes,
// the address lookup over the frame definitions, the step arithmetic and the
// per-area handlers that the dispatch calls.
#pragma once

#include <cstdint>

#include "can/can_link.h"
#include "request/data_area.h"
#include "request/request.h"

// Area codes as the HmiAddress carries them.
constexpr uint8_t AREA_CTRLB = 1;
constexpr uint8_t AREA_CTRL = 115;
constexpr uint8_t AREA_CSID = 128;
constexpr uint8_t AREA_CSBYTE = 129;
constexpr uint8_t AREA_CSLEN = 130;
constexpr uint8_t AREA_RFLAG = 131;
constexpr uint8_t AREA_EFLAG = 132;
constexpr uint8_t AREA_SFLAG = 133;
constexpr uint8_t AREA_LAMP = 134;

constexpr uint8_t TYPE_BYTE = 66;   // 'B'
constexpr uint8_t TYPE_DWORD = 68;  // 'D'

constexpr uint64_t HMI_ADDRESS_INVALID = ~uint64_t{0};

// An address no definition covers costs this much on a read (its words are
// left at 0), as the host expects from a slow device rather than a spinning
// driver.
constexpr uint32_t UNCOVERED_READ_PAUSE_MS = 30;

// The fields of a packed HmiAddress, and the packing back.
DataStep UnpackHmiAddress(uint32_t addrLow, uint32_t addrHigh);

// Units a part of a definition covers: DataByteLen halved and rounded up for
// a 'W' part that is not byte-ordered (ByteOrder 4), DataByteLen otherwise.
int32_t PartLength(uint8_t type, int32_t dataByteLen, int32_t byteOrder);

// The unit addresses a definition's part covers: Start <= a < End. An
// exact part (a remote-frame definition without data) covers only Start,
// and only for writes.
struct PartSpan {
    uint32_t Key;  // area code << 8 | type letter
    uint32_t Start;
    uint64_t End;
    bool     ExactOnly;
};

// The span of def's part as the lookup below sees it; false when the part
// covers no address (its PartAddr does not convert, its length is negative,
// zero outside the exact case, or its range leaves the 32-bit addresses).
bool PartSpanOf(const FrameDef *def, PartSpan *span);

// The definition that serves step's address (Station, Type, Area, Address)
// in direction 0 (read) or 1 (write) among *cursor and the definitions after
// it in list order, through the part index of state (RequestPrepare builds
// it; *cursor is a record of that list, usually its head). Found: 1,
// *cursor := the definition, step->MatchStart := its part's Address and
// step->MatchOther := 0 when it serves the direction, 1 when it is the
// fallback of the other direction. None: 0 and *cursor := null, also
// without an index or for a record the list does not hold.
int FindPartDef(const RequestState *state, FrameDef **cursor, DataStep *step, int32_t direction);

// Units of one data-area step; at least 1 whenever FindPartDef matched.
int32_t StepUnits(const DataStep *step, uint32_t matchStart, int32_t length, int32_t remaining,
                  int32_t byteOrder);

// One data-area step, as the loops call it.
typedef int (*DataStepFn)(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                          uint16_t *words, int32_t n);

// The two data-area loops: cut the request into steps, serve each through
// stepFn (ReadDataArea / WriteDataArea in the driver) and keep the lamps. A
// read pauses uncoveredPauseMs at each address no definition covers.
int32_t ReadDataLoop(CanLink *link, RequestState *state, DataStep *work, uint16_t *words,
                     int32_t count, DataStepFn stepFn, uint32_t uncoveredPauseMs = UNCOVERED_READ_PAUSE_MS);
int32_t WriteDataLoop(CanLink *link, RequestState *state, DataStep *work, uint16_t *words,
                      int32_t count, DataStepFn stepFn);

// CTRL, CTRLB and LAMP. 1 or 0.
int ReadCtrl(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count);
int WriteCtrl(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count);
int ReadCtrlBits(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count);
int WriteCtrlBits(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count);
int ReadLampBits(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count);
int WriteLampBits(CanLink *link, RequestState *state, const DataStep *addr, uint16_t *words, int32_t count);

// CSID, CSBYTE, CSLEN, RFLAG, EFLAG, SFLAG, under StatusLock. The direction
// and the last word are not used.
int ReadStatusArea(CanLink *link, RequestState *state, uint32_t addrLow, uint32_t addrHigh,
                   int32_t direction, uint16_t *words, int32_t count, uint32_t last);
int WriteStatusArea(CanLink *link, RequestState *state, uint32_t addrLow, uint32_t addrHigh,
                    int32_t direction, uint16_t *words, int32_t count, uint32_t last);
