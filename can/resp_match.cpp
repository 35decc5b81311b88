// Data match, echo, negative answer and acknowledgement of received frames.
#include "can/resp_match.h"

#include <cstring>

namespace {

constexpr int32_t kFrameBytes = 8;

int32_t Clip8(int32_t n) { return n < 0 ? 0 : (n > kFrameBytes ? kFrameBytes : n); }

}  // namespace

bool BytesUnderMask(const uint8_t *want, int32_t wantLen, const uint8_t *mask, int32_t maskLen,
                    const uint8_t *data, int32_t len) {
    const int32_t w = Clip8(wantLen), m = Clip8(maskLen);
    const int32_t n = w > m ? w : m;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t bits = i < m ? mask[i] : 0xFF;
        if (!bits) continue;
        if (i >= len) return false;
        const uint8_t expect = i < w ? want[i] : 0;
        if ((data[i] & bits) != (expect & bits)) return false;
    }
    return true;
}

PackedRule PackRule(const uint8_t *want, int32_t wantLen, const uint8_t *mask, int32_t maskLen) {
    PackedRule r = {0, 0, 0, wantLen > 0};
    if (!r.Given) return r;
    const int32_t w = Clip8(wantLen), m = Clip8(maskLen);
    const int32_t n = w > m ? w : m;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t bits = i < m ? mask[i] : 0xFF;
        if (!bits) continue;
        r.Mask |= uint64_t(bits) << (8 * i);
        r.Bits |= uint64_t((i < w ? want[i] : 0) & bits) << (8 * i);
        r.Need = i + 1;
    }
    return r;
}

bool IsNegativeAnswer(const FrameDef *def, const uint8_t *data, int32_t len) {
    const FrameOptions *o = def->Options;
    if (!o || o->RespFailLen <= 0) return false;
    return BytesUnderMask(o->RespFail, o->RespFailLen, o->RespFailMask, o->RespFailMaskLen, data, len);
}

bool EchoHolds(const FrameDef *def, const uint8_t *sent, const uint8_t *data, int32_t len) {
    const FrameOptions *o = def->Options;
    if (!o || o->RespEchoLen <= 0) return true;
    // Only the bytes the echo mask reaches are compared.
    const int32_t n = Clip8(o->RespEchoLen);
    return BytesUnderMask(sent, n, o->RespEcho, n, data, len);
}

bool IsAcknowledge(const FrameDef *def, const uint8_t *data) {
    if (IsNegativeAnswer(def, data, kFrameBytes)) return false;
    return def->AckLen <= 0 || std::memcmp(data, def->ACKData, kFrameBytes) == 0;
}
