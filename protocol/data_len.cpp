// Data-length sizing of single-frame write definitions.
#include "protocol/data_len.h"

namespace {

constexpr int64_t FRAME_MAX_BYTES = 8;
constexpr int64_t FRAME_MAX_BITS = 64;

// Computed in 64 bits: start values near the 32-bit limit would otherwise
// overflow and come out negative, leaving a frame too short for its part.
int64_t Positive(int32_t v) { return v < 0 ? 0 : v; }
int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }

int64_t WordBytes(const PartInfo *part) {
    int64_t ds = Positive(part->DataStart);
    int64_t n = part->DataByteLen < 0 ? FRAME_MAX_BYTES : part->DataByteLen;
    int64_t need = ds > 0 ? ds + n - 1 : n;
    return Min(need, FRAME_MAX_BYTES);
}

int64_t BitBytes(const PartInfo *part) {
    int64_t ds = Positive(part->DataStart);
    int64_t bs = Positive(part->BitStart);
    int64_t n = part->DataByteLen < 0 ? FRAME_MAX_BITS : part->DataByteLen;
    int64_t bits = (ds > 0 ? (ds - 1) * 8 : 0) + (bs > 0 ? bs - 1 : 0) + n;
    bits = Min(bits, FRAME_MAX_BITS);
    return (bits + 7) / 8;
}

}  // namespace

int32_t DataLenNeeded(const PartInfo *part) {
    if (!part) return 0;
    return static_cast<int32_t>(part->PartType == PART_TYPE_WORD ? WordBytes(part) : BitBytes(part));
}

void SizeDataLen(FrameDef *def) {
    if (!def) return;
    int32_t need = DataLenNeeded(&def->PartInfo);
    if (need > def->DataLen) def->DataLen = need;
}
