// Positions, clipped codec calls and the template lock of the data-area steps.
#include "request/data_step.h"

#include <cstring>

#include "can/codec.h"

namespace {

constexpr uint32_t BYTE_ORDER_PAIRS = 2;  // double words, pairs exchanged
constexpr uint32_t BYTE_ORDER_HIGH_FIRST = 1;
// Widest decode: 892 words of two bytes read as 893 (code 2, odd count).
constexpr int32_t DECODE_SCRATCH = 2 * BIT_READ_WORDS + 2;
// Words decoded per piece of a decode (even, so that code 2's pairs stay whole).
constexpr int32_t DECODE_PIECE_WORDS = 32;
// Widest encode: a whole multi-frame image of one-byte units (ByteOrder 4).
constexpr int32_t ENCODE_WORDS = MUL_IMAGE_USED + 1;

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Bytes that DecodeWords reads for n words in this order.
int64_t DecodeReach(int32_t n, uint32_t byteOrder) {
    if (byteOrder == BYTE_ORDER_BYTES) return n;
    int64_t count = n;
    if (byteOrder == BYTE_ORDER_PAIRS && (count & 1)) ++count;
    return 2 * count;
}

// count image bytes from offset from (from 0) into dst; bytes at or after
// validEnd (the image's valid bytes, counted from its start) read as 0.
void TakeImage(const uint8_t *image, int64_t from, int64_t count, int64_t validEnd, uint8_t *dst) {
    const int64_t valid = validEnd - from < count ? validEnd - from : count;
    if (valid > 0) std::memcpy(dst, image + from, static_cast<size_t>(valid));
    if (valid < count) {
        const int64_t kept = valid > 0 ? valid : 0;
        std::memset(dst + kept, 0, static_cast<size_t>(count - kept));
    }
}

}  // namespace

PartView PartOf(const FrameDef *def) {
    return {def->PartInfo.ByteOrder, def->PartInfo.DataStart, def->PartInfo.DataByteLen};
}

StepSpan StepPosition(const PartView &part, const DataStep *step, int32_t n) {
    const int64_t offset = static_cast<int64_t>(step->Address) - step->MatchStart;
    const int64_t start = part.DataStart;
    if (part.ByteOrder == static_cast<int32_t>(BYTE_ORDER_BYTES)) return {start + offset, n};
    return {start + 2 * offset, 2 * static_cast<int64_t>(n)};
}

bool FitSpan(const StepSpan &span, int64_t limit, int64_t *size) {
    if (span.Pos < 1 || span.Pos + span.Size - 1 <= 0 || span.Pos > limit || span.Size > limit) return false;
    *size = span.Pos + span.Size - 1 > limit ? limit + 1 - span.Pos : span.Size;
    return true;
}

int32_t ClampToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void DecodeStep(const uint8_t *image, int64_t pos, int64_t size, int64_t validEnd, int32_t n,
                uint32_t byteOrder, uint16_t *words) {
    if (n < 1 || pos < 1) return;
    if (size == 1) {
        words[0] = pos <= validEnd ? image[pos - 1] : 0;
        return;
    }
    int64_t reach = DecodeReach(n, byteOrder);
    if (reach > DECODE_SCRATCH) {
        if (byteOrder > BYTE_ORDER_BYTES) return;  // converts nothing
        // More words than the image has bytes: those past the widest decode
        // come from bytes beyond the image and are 0.
        ZeroWords(words, n);
        n = byteOrder == BYTE_ORDER_BYTES ? DECODE_SCRATCH : DECODE_SCRATCH / 2;
        reach = DecodeReach(n, byteOrder);
    }
    // Piece by piece through a small scratch that is 0 beyond validEnd. Code 2
    // with an odd count takes its last word from the two bytes after the
    // count's own (the lower half of a double word), as one decode would.
    const int64_t unit = byteOrder == BYTE_ORDER_BYTES ? 1 : 2;
    const int32_t whole = byteOrder == BYTE_ORDER_PAIRS && (n & 1) ? n - 1 : n;
    uint8_t scratch[2 * DECODE_PIECE_WORDS];
    for (int32_t k = 0; k < whole; k += DECODE_PIECE_WORDS) {
        const int32_t m = whole - k < DECODE_PIECE_WORDS ? whole - k : DECODE_PIECE_WORDS;
        TakeImage(image, pos - 1 + k * unit, m * unit, validEnd, scratch);
        DecodeWords(scratch, words + k, m, byteOrder);
    }
    if (whole < n) {
        TakeImage(image, pos - 1 + 2 * static_cast<int64_t>(whole), 4, validEnd, scratch);
        DecodeWords(scratch, words + whole, 1, byteOrder);
    }
}

void EncodeStep(const PartView &part, const uint16_t *words, int32_t n, int32_t capacity,
                uint8_t *dst) {
    if (n < 1) return;
    if (part.DataByteLen == 1) {
        dst[0] = static_cast<uint8_t>(words[0] <= 0xFF ? words[0] : words[0] >> 8);
        return;
    }
    uint32_t order = static_cast<uint32_t>(part.ByteOrder);
    const int64_t fit = order == BYTE_ORDER_BYTES ? capacity : (capacity + 1) / 2;
    int64_t count = Min64(n, Min64(fit, ENCODE_WORDS - 1));
    // Code 2 exchanges pairs only for an even total: a cut that changes the
    // parity must still give the leading bytes of the whole encoding.
    if (order == BYTE_ORDER_PAIRS && count < n) {
        if (n & 1) order = BYTE_ORDER_HIGH_FIRST;
        else if (count & 1) ++count;
    }
    EncodeWords(words, dst, static_cast<int32_t>(count), order);
}

int WritesStaged(const RequestState *state) { return state && state->CtrlBit.load() != 0; }

void ZeroWords(uint16_t *words, int32_t n) {
    if (words && n > 0) std::memset(words, 0, static_cast<size_t>(n) * sizeof(uint16_t));
}

PartView BitWordPart(const FrameDef *def, int32_t bytes) {
    return {static_cast<int32_t>(BYTE_ORDER_RAW), def->PartInfo.DataStart, bytes};
}

DataStep BitWordStep(const DataStep *step) {
    DataStep wordStep = *step;
    wordStep.Type = TYPE_WORD;
    wordStep.MatchStart = step->MatchStart / 16;
    wordStep.Address = wordStep.MatchStart;
    return wordStep;
}
