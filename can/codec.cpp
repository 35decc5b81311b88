// Byte order and bit-field codec. Buffer use, per byte order code and count n:
//   0, 1, 3: 2n bytes; 4: n bytes; 2: 2n bytes when encoding, and when
//   decoding 2n bytes for even n, 2n + 2 for odd n (the odd last word is the
//   less significant half of a double word whose upper half follows it).
// Codes 5 and up, counts of 0 or below and start bits outside their range
// (0..7 packing, 0..15 unpacking) touch nothing. The caller's words are only
// read when encoding: code 2 writes each pair exchanged without exchanging
// the array, so encoding the same words twice gives the same bytes.
#include "can/codec.h"

#include <cstring>

#include "can/codec_elements.h"

void WordsToBytesHighFirst(const uint16_t *words, uint8_t *bytes, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        bytes[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
}

void WordsToBytesLowFirst(const uint16_t *words, uint8_t *bytes, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        bytes[2 * i] = static_cast<uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

void BytesToWordsHighFirst(const uint8_t *bytes, uint16_t *words, int32_t count) {
    for (int32_t i = 0; i < count; i++)
        words[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
}

void BytesToWordsLowFirst(const uint8_t *bytes, uint16_t *words, int32_t count) {
    for (int32_t i = 0; i < count; i++)
        words[i] = static_cast<uint16_t>(bytes[2 * i + 1] << 8 | bytes[2 * i]);
}

void SwapWordPairs(uint16_t *words, int32_t count) {
    for (int32_t i = 0; i + 1 < count; i += 2) {
        uint16_t w = words[i];
        words[i] = words[i + 1];
        words[i + 1] = w;
    }
}

void WordsToLowBytes(const uint16_t *words, uint8_t *bytes, int32_t count) {
    for (int32_t i = 0; i < count; i++) bytes[i] = static_cast<uint8_t>(words[i]);
}

void BytesToWords(const uint8_t *bytes, uint16_t *words, int32_t count) {
    for (int32_t i = 0; i < count; i++) words[i] = bytes[i];
}

namespace {

// Double words, most significant byte first, the host's less significant
// word first: each pair goes out exchanged; an odd count has no pairs at all.
void EncodeDoubleWords(const uint16_t *words, uint8_t *bytes, int32_t count) {
    if (count % 2) {
        WordsToBytesHighFirst(words, bytes, count);
        return;
    }
    for (int32_t i = 0; i < count; i += 2) {
        WordsToBytesHighFirst(&words[i + 1], &bytes[2 * i], 1);
        WordsToBytesHighFirst(&words[i], &bytes[2 * i + 2], 1);
    }
}

// The pairs read back exchanged. An odd count reads one pair more and keeps
// its first delivered word, the less significant half, which sits in the
// bytes after the count's own; the destination gets count words, no more.
void DecodeDoubleWords(const uint8_t *bytes, uint16_t *words, int32_t count) {
    int32_t even = count - count % 2;
    BytesToWordsHighFirst(bytes, words, even);
    SwapWordPairs(words, even);
    if (count % 2) BytesToWordsHighFirst(&bytes[2 * count], &words[even], 1);
}

void EncodeImage(const uint16_t *words, uint8_t *bytes, int32_t count) {
    std::memcpy(bytes, words, 2 * static_cast<size_t>(count));
}

void DecodeImage(const uint8_t *bytes, uint16_t *words, int32_t count) {
    std::memcpy(words, bytes, 2 * static_cast<size_t>(count));
}

typedef void (*WordEncoder)(const uint16_t *, uint8_t *, int32_t);
typedef void (*WordDecoder)(const uint8_t *, uint16_t *, int32_t);

// Indexed by byte order code.
constexpr WordEncoder kEncoders[] = {WordsToBytesLowFirst, WordsToBytesHighFirst, EncodeDoubleWords,
                                     EncodeImage, WordsToLowBytes};
constexpr WordDecoder kDecoders[] = {BytesToWordsLowFirst, BytesToWordsHighFirst, DecodeDoubleWords,
                                     DecodeImage, BytesToWords};
constexpr uint32_t kOrders = sizeof kEncoders / sizeof kEncoders[0];
static_assert(sizeof kDecoders / sizeof kDecoders[0] == kOrders);

}  // namespace

int ReverseBytes(uint8_t *bytes, int32_t n) {
    for (int32_t i = 0; i < n / 2; i++) {
        uint8_t b = bytes[i];
        bytes[i] = bytes[n - 1 - i];
        bytes[n - 1 - i] = b;
    }
    return 1;
}

int EncodeWords(const uint16_t *words, uint8_t *dst, int32_t count, uint32_t byteOrder) {
    if (count > 0 && byteOrder < kOrders) kEncoders[byteOrder](words, dst, count);
    return 1;
}

int DecodeWords(const uint8_t *src, uint16_t *dst, int32_t count, uint32_t byteOrder) {
    if (count > 0 && byteOrder < kOrders) kDecoders[byteOrder](src, dst, count);
    return 1;
}

int PackBits(const uint16_t *bits, uint8_t *dst, int32_t count, int32_t startBit) {
    if (startBit < 0 || startBit > 7) return 1;
    for (int32_t i = 0; i < count; i++) {
        int32_t pos = startBit + i;
        uint8_t mask = static_cast<uint8_t>(1u << (pos % 8));
        if (bits[i]) dst[pos / 8] |= mask;
        else dst[pos / 8] &= static_cast<uint8_t>(~mask);
    }
    return 1;
}

int UnpackBits(const uint16_t *src, uint16_t *bits, int32_t count, int32_t startBit) {
    if (startBit < 0 || startBit > 15) return 1;
    for (int32_t i = 0; i < count; i++) {
        int32_t pos = startBit + i;
        bits[i] = static_cast<uint16_t>(src[pos / 16] >> (pos % 16) & 1u);
    }
    return 1;
}
