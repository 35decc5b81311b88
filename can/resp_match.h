// The data rules of a definition's optional attributes against a received
// frame: the data match (RespMatch under RespMatchMask), the echo of the
// request's own bytes (RespEcho), the negative answer (RespFail under
// RespFailMask) and the acknowledgement of a write (ACKData).
#pragma once

#include <cstdint>

#include "protocol/frame_def.h"

// The bytes under mask equal want's: byte i of want (wantLen bytes, zeros
// beyond) is compared with data byte i under mask byte i, where mask bytes
// that maskLen does not reach count whole (FF). Only the first 8 bytes count;
// a byte that a non-zero mask names must lie within len.
bool BytesUnderMask(const uint8_t *want, int32_t wantLen, const uint8_t *mask, int32_t maskLen,
                    const uint8_t *data, int32_t len);
// A data rule packed for the receive thread: 8 bytes as one number (byte 1
// lowest), compared in one step. Need: the frame length its mask reaches.
struct PackedRule {
    uint64_t Bits;
    uint64_t Mask;
    int32_t  Need;
    int32_t  Given;  // 0: no rule
};
PackedRule PackRule(const uint8_t *want, int32_t wantLen, const uint8_t *mask, int32_t maskLen);
inline bool PackedHolds(const PackedRule &r, uint64_t data, int32_t len) {
    return (data & r.Mask) == r.Bits && len >= r.Need;
}
// A frame of a definition's own entry is taken when it passes the data
// match or is a negative answer (without RespMatch every frame is), by the
// definition's packed RespMatch and RespFail.
inline bool PackedTakes(const PackedRule &match, const PackedRule &fail, uint64_t data, int32_t len) {
    return !match.Given || PackedHolds(match, data, len) || (fail.Given && PackedHolds(fail, data, len));
}

// The answer's bits under RespEcho equal those of the request sent.
bool EchoHolds(const FrameDef *def, const uint8_t *sent, const uint8_t *data, int32_t len);
// A negative answer by RespFail; never without RespFail.
bool IsNegativeAnswer(const FrameDef *def, const uint8_t *data, int32_t len);
// The acknowledgement a write waits for: all 8 bytes equal ACKData, or, with
// no ACKData, any answer that is not negative.
bool IsAcknowledge(const FrameDef *def, const uint8_t *data);
