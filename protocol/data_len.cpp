#include "protocol/data_len.h"

#include <algorithm>

namespace {

constexpr int64_t kFrameBytes = 8;
constexpr int64_t kFrameBits = 64;

// Computed in 64 bits: a DataStart near the 32-bit limit must cap at the
// frame size, not wrap into a negative need.
int64_t WordPartBytes(int64_t ds, int64_t n) {
    if (n < 0) n = kFrameBytes;
    int64_t need = ds > 0 ? ds + n - 1 : n;
    return std::min(need, kFrameBytes);
}

int64_t BitPartBytes(int64_t ds, int64_t bs, int64_t n) {
    if (n < 0) n = kFrameBits;
    int64_t bits = (ds > 0 ? (ds - 1) * 8 : 0) + (bs > 0 ? bs - 1 : 0) + n;
    bits = std::min(bits, kFrameBits);
    return (bits + 7) / 8;
}

}  // namespace

int32_t WritePartBytes(const PartInfo *part) {
    int64_t ds = std::max<int64_t>(part->DataStart, 0);
    int64_t bs = std::max<int64_t>(part->BitStart, 0);
    int64_t n = part->DataByteLen;
    int64_t need = part->PartType == PART_TYPE_WORD ? WordPartBytes(ds, n) : BitPartBytes(ds, bs, n);
    return static_cast<int32_t>(need);
}

void SizeWriteDataLen(FrameDef *def) {
    def->DataLen = std::max(def->DataLen, WritePartBytes(&def->PartInfo));
}
