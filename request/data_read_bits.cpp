// Data-area bit reads: a word read of the raw bytes that hold a bit part,
// then the addressed bits one per host word.
#include "can/codec.h"
#include "request/data_step.h"

namespace {

constexpr int64_t BIT_READ_BITS = static_cast<int64_t>(BIT_READ_WORDS) * 16;

// Bytes that hold the part's bits, from byte DataStart on.
int64_t BitPartBytes(const PartInfo &part) {
    const int64_t bits = static_cast<int64_t>(part.BitStart) + part.DataByteLen - 1;
    return bits > 0 ? (bits + 7) / 8 : 0;
}

// n bits from bit first of the buffer; bits beyond the buffer read as 0.
void TakeBits(const uint16_t *buffer, int64_t first, uint16_t *words, int32_t n) {
    ZeroWords(words, n);
    if (first < 0 || first >= BIT_READ_BITS) return;
    const int64_t available = BIT_READ_BITS - first;
    const int32_t count = static_cast<int32_t>(available < n ? available : n);
    UnpackBits(buffer + first / 16, words, count, static_cast<int32_t>(first % 16));
}

}  // namespace

int ReadBits(CanLink *link, RequestState *, FrameDef *def, DataStep *step,
             uint16_t *words, int32_t n) {
    if (!link || !def || !step || !words || step->Area != AREA_CDATA) return 0;
    const PartInfo &part = def->PartInfo;
    if (part.BitStart <= 0 || part.DataStart <= 0) return 1;
    const int64_t bitoff = static_cast<int64_t>(step->Address) - step->MatchStart;
    const int64_t bytes = BitPartBytes(part);
    const int64_t count = (bytes + 1) / 2;
    // A part wider than any image cannot be read; the word read would refuse it.
    if (count > BIT_READ_WORDS) return 0;

    const PartView wordPart = BitWordPart(def, static_cast<int32_t>(bytes));
    const DataStep wordStep = BitWordStep(step);
    uint16_t buffer[BIT_READ_WORDS] = {};
    const int32_t units = static_cast<int32_t>(count);
    const int ok = def->MulFrameType == 0 ? ReadSinglePart(link, def, wordPart, &wordStep, buffer, units)
                                          : ReadMulPart(link, def, wordPart, &wordStep, buffer, units);
    if (!ok) return 0;
    TakeBits(buffer, part.BitStart - 1 + bitoff, words, n);
    return 1;
}
