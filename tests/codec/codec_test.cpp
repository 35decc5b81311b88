// Byte order, bit-field and byte reversal conversions. Inputs and outputs sit
// in heap buffers of exactly the size a conversion may touch, so reading or
// writing one element too far is caught by the address sanitizer; outputs
// also carry a guard area that must stay unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "can/codec.h"
#include "can/codec_elements.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::vector<uint16_t> Words;

constexpr uint8_t kGuardByte = 0xEE;
constexpr uint16_t kGuardWord = 0xEEEE;
constexpr size_t kGuard = 4;

// The letters of the examples: P Q R S T U V W.
enum : uint8_t { P = 0x50, Q, R, S, T, U, V, W };

uint16_t W16(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>(hi << 8 | lo); }

// Encodes from an exact-size copy of the words into an exact-size-plus-guard
// destination; answers the bytes written and checks the guard and the input.
// Every case is encoded twice, into destinations of different fill: the
// second gives the same bytes (no state kept between calls, no byte left
// as it was).
Bytes Encode(const Words &words, uint32_t order, size_t written) {
    std::unique_ptr<uint16_t[]> in(new uint16_t[words.size() + 1]);
    std::memcpy(in.get(), words.data(), words.size() * 2);
    Bytes twice[2];
    for (int round = 0; round < 2; round++) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[written + kGuard]);
        std::memset(out.get(), round ? 0 : kGuardByte, written);
        std::memset(out.get() + written, kGuardByte, kGuard);
        EXPECT_EQ(EncodeWords(in.get(), out.get(), static_cast<int32_t>(words.size()), order), 1);
        for (size_t i = written; i < written + kGuard; i++) EXPECT_EQ(out[i], kGuardByte) << "byte " << i;
        EXPECT_EQ(std::memcmp(in.get(), words.data(), words.size() * 2), 0) << "the caller's words changed";
        twice[round] = Bytes(out.get(), out.get() + written);
    }
    EXPECT_EQ(twice[0], twice[1]) << "a second encoding differs";
    return twice[0];
}

Words Decode(const Bytes &bytes, uint32_t order, size_t count) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[bytes.size()]);
    std::memcpy(in.get(), bytes.data(), bytes.size());
    std::unique_ptr<uint16_t[]> out(new uint16_t[count + kGuard]);
    for (size_t i = 0; i < count + kGuard; i++) out[i] = kGuardWord;
    EXPECT_EQ(DecodeWords(in.get(), out.get(), static_cast<int32_t>(count), order), 1);
    for (size_t i = count; i < count + kGuard; i++) EXPECT_EQ(out[i], kGuardWord) << "word " << i;
    return Words(out.get(), out.get() + count);
}

struct WordCase {
    uint32_t order;
    Words words;
    Bytes bytes;  // what the words encode to, and (but for odd code 2) decode from
};

const WordCase kWordCases[] = {
    {0, {0x1234, 0xABCD}, {0x34, 0x12, 0xCD, 0xAB}},
    {1, {0x1234, 0xABCD}, {0x12, 0x34, 0xAB, 0xCD}},
    {1, {0x00FF}, {0x00, 0xFF}},
    {2, {W16(R, S), W16(P, Q)}, {P, Q, R, S}},
    {2, {W16(R, S), W16(P, Q), W16(V, W), W16(T, U)}, {P, Q, R, S, T, U, V, W}},
    {4, {0x1234, 0x00AB, 0xFF00}, {0x34, 0xAB, 0x00}},
};

TEST(Codec, EachByteOrderEncodesAndDecodes) {
    for (const WordCase &c : kWordCases) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << ", " << c.words.size() << " words");
        EXPECT_EQ(Encode(c.words, c.order, c.bytes.size()), c.bytes);
        Words back = Decode(c.bytes, c.order, c.words.size());
        if (c.order == 4)
            for (size_t i = 0; i < back.size(); i++) EXPECT_EQ(back[i], c.words[i] & 0xFF);
        else
            EXPECT_EQ(back, c.words);
    }
}

TEST(Codec, CodeThreeIsTheWordsMemoryImage) {
    Words words = {0x1234, 0xABCD, 0x0001};
    Bytes image(6);
    std::memcpy(image.data(), words.data(), 6);
    EXPECT_EQ(Encode(words, 3, 6), image);
    EXPECT_EQ(Decode(image, 3, 3), words);
}

TEST(Codec, DoubleWordsWithAnOddCount) {
    // Encoding: no exchange at all, exactly the bytes of code 1.
    Words three = {W16(P, Q), W16(R, S), W16(T, U)};
    EXPECT_EQ(Encode(three, 2, 6), (Bytes{P, Q, R, S, T, U}));
    EXPECT_EQ(Encode(three, 2, 6), Encode(three, 1, 6));
    EXPECT_EQ(Encode({W16(P, Q)}, 2, 2), (Bytes{P, Q}));
    // Decoding reads one word further and keeps the lower half of the last pair.
    EXPECT_EQ(Decode({P, Q, R, S}, 2, 1), (Words{W16(R, S)}));
    EXPECT_EQ(Decode({P, Q, R, S, T, U, V, W}, 2, 3), (Words{W16(R, S), W16(P, Q), W16(V, W)}));
}

TEST(Codec, UnknownOrdersAndEmptyCountsTouchNothing) {
    const uint32_t orders[] = {5, 6, 255, 0xFFFFFFFFu};
    uint16_t words[2] = {0x1234, 0x5678};
    uint8_t bytes[4] = {1, 2, 3, 4};
    for (uint32_t order : orders) {
        SCOPED_TRACE(order);
        uint8_t out[4] = {kGuardByte, kGuardByte, kGuardByte, kGuardByte};
        uint16_t back[2] = {kGuardWord, kGuardWord};
        EXPECT_EQ(EncodeWords(words, out, 2, order), 1);
        EXPECT_EQ(DecodeWords(bytes, back, 2, order), 1);
        for (uint8_t b : out) EXPECT_EQ(b, kGuardByte);
        for (uint16_t w : back) EXPECT_EQ(w, kGuardWord);
    }
    // Counts of 0 or below: null buffers prove nothing is touched.
    for (uint32_t order = 0; order < 5; order++) {
        for (int32_t count : {0, -1, -1000}) {
            EXPECT_EQ(EncodeWords(nullptr, nullptr, count, order), 1);
            EXPECT_EQ(DecodeWords(nullptr, nullptr, count, order), 1);
        }
    }
    EXPECT_EQ(PackBits(nullptr, nullptr, 0, 3), 1);
    EXPECT_EQ(UnpackBits(nullptr, nullptr, -2, 3), 1);
    EXPECT_EQ(ReverseBytes(nullptr, 0), 1);
    EXPECT_EQ(ReverseBytes(nullptr, -4), 1);
}

TEST(Codec, ReverseBytesTurnsStoredIdentifierBytesIntoTheNumber) {
    struct Case { Bytes in; int32_t n; Bytes out; } cases[] = {
        {{0x12, 0x34, 0x56, 0x78}, 4, {0x78, 0x56, 0x34, 0x12}},
        {{1, 2, 3}, 3, {3, 2, 1}},
        {{1, 2, 3, 4, 5}, 5, {5, 4, 3, 2, 1}},
        {{9}, 1, {9}},
        {{1, 2, 3, 4}, 2, {2, 1, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        Bytes b = c.in;
        EXPECT_EQ(ReverseBytes(b.data(), c.n), 1);
        EXPECT_EQ(b, c.out);
    }
    uint8_t id[4] = {0x18, 0xFF, 0x12, 0x34};
    ReverseBytes(id, 4);
    uint32_t little = static_cast<uint32_t>(id[0] | id[1] << 8 | id[2] << 16 | id[3] << 24);
    EXPECT_EQ(little, 0x18FF1234u);
}

TEST(Codec, PackBitsChangesOnlyTheAddressedBits) {
    struct Case { Words bits; int32_t start; Bytes before, after; } cases[] = {
        // The example: 1, 0, 1 from bit 6 set bit 6, clear bit 7, set bit 0 of the next byte.
        {{1, 0, 1}, 6, {0xBF, 0xF0, 0x00}, {0x7F, 0xF1, 0x00}},
        {{1, 0, 1}, 6, {0x00, 0x00, 0xFF}, {0x40, 0x01, 0xFF}},
        // Any non-zero value sets; a clear leaves the neighbours as they were.
        {{7, 0x8000, 0, 0}, 0, {0xF0, 0x00}, {0xF3, 0x00}},
        {{0}, 7, {0xFF, 0xFF}, {0x7F, 0xFF}},
        // Across two boundaries: bits 5..7, all of byte 1, bit 0 of byte 2.
        {Words(12, 1), 5, {0x00, 0x00, 0x00, 0x00}, {0xE0, 0xFF, 0x01, 0x00}},
        {Words(12, 0), 5, {0xFF, 0xFF, 0xFF, 0xFF}, {0x1F, 0x00, 0xFE, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits.size() << " bits from " << c.start);
        Bytes b = c.before;
        EXPECT_EQ(PackBits(c.bits.data(), b.data(), static_cast<int32_t>(c.bits.size()), c.start), 1);
        EXPECT_EQ(b, c.after);
    }
}

TEST(Codec, UnpackBitsWalksAcrossWords) {
    // Exact-size sources: the walk reads no word past the last bit it needs.
    struct Case { Words src; int32_t count, start; Words bits; } cases[] = {
        {{0x8000, 0x0002}, 3, 15, {1, 0, 1}},
        {{0x0005}, 4, 0, {1, 0, 1, 0}},
        {{0xFFFF}, 1, 15, {1}},
        {{0x0F00, 0xFFFF, 0x0001}, 20, 12, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {{0x0F00, 0xFFFF, 0x0001}, 21, 12, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " bits from " << c.start);
        std::unique_ptr<uint16_t[]> src(new uint16_t[c.src.size()]);
        std::memcpy(src.get(), c.src.data(), c.src.size() * 2);
        Words out(c.bits.size() + kGuard, kGuardWord);
        EXPECT_EQ(UnpackBits(src.get(), out.data(), c.count, c.start), 1);
        EXPECT_EQ(Words(out.begin(), out.begin() + c.count), c.bits);
        for (size_t i = c.bits.size(); i < out.size(); i++) EXPECT_EQ(out[i], kGuardWord);
    }
}

TEST(Codec, StartBitsOutOfRangeTouchNothing) {
    uint16_t one[2] = {1, 1};
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint16_t bits[2] = {kGuardWord, kGuardWord};
    for (int32_t start : {-1, 8, 16, 1000}) {
        PackBits(one, bytes, 2, start);
        if (start >= 0 && start <= 15) continue;  // a valid start for unpacking
        UnpackBits(one, bits, 2, start);
    }
    for (uint8_t b : bytes) EXPECT_EQ(b, 0);
    for (uint16_t b : bits) EXPECT_EQ(b, kGuardWord);
}

TEST(Codec, ElementConversions) {
    const uint16_t words[3] = {0x1234, 0xABCD, 0x00EF};
    uint8_t bytes[6];
    WordsToBytesHighFirst(words, bytes, 3);
    EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x12, 0x34, 0xAB, 0xCD, 0x00, 0xEF}));
    uint16_t back[3];
    BytesToWordsHighFirst(bytes, back, 3);
    EXPECT_EQ(Words(back, back + 3), Words(words, words + 3));
    WordsToBytesLowFirst(words, bytes, 3);
    EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{0x34, 0x12, 0xCD, 0xAB, 0xEF, 0x00}));
    BytesToWordsLowFirst(bytes, back, 3);
    EXPECT_EQ(Words(back, back + 3), Words(words, words + 3));
    WordsToLowBytes(words, bytes, 3);
    EXPECT_EQ(Bytes(bytes, bytes + 3), (Bytes{0x34, 0xCD, 0xEF}));
    BytesToWords(bytes, back, 3);
    EXPECT_EQ(Words(back, back + 3), (Words{0x34, 0xCD, 0xEF}));
    uint16_t pairs[5] = {1, 2, 3, 4, 5};
    SwapWordPairs(pairs, 5);
    EXPECT_EQ(Words(pairs, pairs + 5), (Words{2, 1, 4, 3, 5}));
}

}  // namespace
