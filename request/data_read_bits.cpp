// Data-area bit reads: a word read of the raw bytes that hold a bit part,
// then the addressed bits one per host word.
#include "can/codec.h"
#include "request/data_step.h"

namespace {

// A word read of a single frame succeeds only for spans within its 8 bytes
// (4 words): one word more gives the same refusal and never lands.
constexpr int32_t FRAME_BIT_WORDS = FRAME_IMAGE_BYTES / 2 + 1;

// Bytes that hold the part's bits, from byte DataStart on.
int64_t BitPartBytes(const PartInfo &part) {
    const int64_t bits = static_cast<int64_t>(part.BitStart) + part.DataByteLen - 1;
    return bits > 0 ? (bits + 7) / 8 : 0;
}

// n bits from bit first of the buffer; bits beyond the buffer read as 0.
void TakeBits(const uint16_t *buffer, int32_t bufferWords, int64_t first, uint16_t *words, int32_t n) {
    ZeroWords(words, n);
    const int64_t bufferBits = static_cast<int64_t>(bufferWords) * 16;
    if (first < 0 || first >= bufferBits) return;
    const int64_t available = bufferBits - first;
    const int32_t count = static_cast<int32_t>(available < n ? available : n);
    UnpackBits(buffer + first / 16, words, count, static_cast<int32_t>(first % 16));
}

// The word read into a buffer of Words words (a single frame's few, or a
// multi-frame image's), then the bits from bit first on.
template <int32_t Words>
int ReadBitsThrough(CanLink *link, const FrameDef *def, const PartView &part, const DataStep *step,
                    int64_t count, int64_t first, uint16_t *words, int32_t n) {
    uint16_t buffer[Words] = {};
    const int32_t units = static_cast<int32_t>(count < Words ? count : Words);
    const int ok = def->MulFrameType == 0 ? ReadSinglePart(link, def, part, step, buffer, units)
                                          : ReadMulPart(link, def, part, step, buffer, units);
    if (!ok) return 0;
    TakeBits(buffer, Words, first, words, n);
    return 1;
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
    const int64_t first = part.BitStart - 1 + bitoff;
    if (def->MulFrameType == 0)
        return ReadBitsThrough<FRAME_BIT_WORDS>(link, def, wordPart, &wordStep, count, first, words, n);
    return ReadBitsThrough<BIT_READ_WORDS>(link, def, wordPart, &wordStep, count, first, words, n);
}
