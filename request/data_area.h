// The data area CDATA: reads and writes of the values that frame definitions
// carry. The dispatch cuts a request into steps, one per definition; each
// step is served here.
//
// Locking: a received entry is copied under the lock of its identifier's
// index entry, a session under the link's table lock, by the accessors; a
// definition's templates (Data, MulDataRsp) are changed and sent in place
// under its template lock (TemplateGuard), so concurrent writes to
// one definition never lose each other's change and no frame goes out
// half-written. No step copies a definition: what a step reads or writes of
// it is described by a small part view beside it (data_step.h).
//
// Timing and bounds:
// - A request/response read succeeds when the answer was stored after the
//   send and within outTIME of it. The link's store count is marked and the
//   send's tick taken just before the frame goes out: an answer stored later
//   in the same millisecond counts, an earlier answer of the same tick does
//   not. The wait blocks on its entry's signal rather than polling, and is
//   judged by a store tick that no waiter clears; a wait in vain clears
//   only the entry's visible StoreTick. outTIME -1 waits without limit (a
//   stop ends it); 0 and other values below never succeed and never wait.
// - A request the adapter refused answers 0; a frame held back on purpose
//   (staging, a closed control bit) is a write done.
// - An acknowledged write (TransType 1) lowers the answer entry's Fresh
//   before its frame goes out, so a device that acknowledges at once is not
//   cleared after the fact.
// - A step never writes more host words than its count and never reads
//   outside the 8-byte frame image, the 1785-byte multi-frame image or the
//   bit-read buffer, whatever DataStart, BitStart, DataByteLen, the address
//   or the count say; what lies beyond reads as 0.
#pragma once

#include <cstdint>

#include "can/can_link.h"
#include "request/request.h"

constexpr uint8_t AREA_CDATA = 99;
constexpr uint8_t TYPE_BIT = 88;   // 'X'
constexpr uint8_t TYPE_WORD = 87;  // 'W'

// One step of a data-area request: the working address and the results of
// the lookup that found the step's definition. The lookup results travel
// with the step, never through shared fields, so concurrent requests do not
// see each other's values.
struct DataStep {
    uint8_t  Station;
    uint8_t  Type;        // type letter: 'X', 'B', 'W', 'D'
    uint8_t  Area;        // area code; 99 for CDATA
    uint32_t Address;     // unit address (for 'X': word * 16 + bit)
    uint32_t MatchStart;  // Address of the definition's part; the bit paths divide it by 16
    int32_t  MatchOther;  // 1: the definition serves the other direction (fallback)
};

// Step handlers for the dispatch. words holds n units (one 16-bit word per
// address unit); a step never touches more than n of them. 1 or 0.
int ReadDataArea(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                 uint16_t *words, int32_t n);
int WriteDataArea(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                  uint16_t *words, int32_t n);

// The step kinds behind them.
int ReadSingleFrame(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                    uint16_t *words, int32_t n);
int ReadMulFrame(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                 uint16_t *words, int32_t n);
int ReadBits(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
             uint16_t *words, int32_t n);
int WriteSingleFrame(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                     uint16_t *words, int32_t n);
int WriteMulFrame(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
                  uint16_t *words, int32_t n);
int WriteBits(CanLink *link, RequestState *state, FrameDef *def, DataStep *step,
              uint16_t *words, int32_t n);

// Template placement at byte pos (from 1) of a definition's template, the
// smaller of length and limit bytes. InsertFrameData works on Data: it clips
// to the 8 frame bytes and clears Data bytes 9 and 10; answers 1.
// InsertMulData works on MulDataRsp and places only when all bytes fit into
// its 1785 bytes: 1, else 0 and nothing changed.
int InsertFrameData(uint8_t *data, int32_t pos, const uint8_t *bytes, int32_t length, int32_t limit);
int InsertMulData(uint8_t *mulDataRsp, int32_t pos, const uint8_t *bytes, int32_t length, int32_t limit);

// Verdict on a received multi-frame transfer of a TransType 1 definition,
// from its MulDataType, header and lengths: 1 accepted, 0 rejected.
int JudgeTransfer(const FrameDef *def, const MulFrameSession *received);
