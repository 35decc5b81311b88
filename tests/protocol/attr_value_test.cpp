// Hex-byte attribute values: pair counting, the field limit and bad pairs.
// The per-pair and decimal conversions are tested with the text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/attr_value.h"

namespace {

struct HexBytesCase {
    const char16_t *text;
    int32_t cap;
    std::vector<uint8_t> bytes;
};

const HexBytesCase kHexBytes[] = {
    {u"00000181", 12, {0x00, 0x00, 0x01, 0x81}},
    {u"0000018", 12, {0x00, 0x00, 0x01}},              // odd last digit dropped
    {u"zz12G0", 12, {0x00, 0x12, 0x00}},               // bad pairs give 0
    {u"-1+7 5", 12, {0xFF, 0x07, 0x05}},               // each pair as wcstoul reads it
    {u"0x0X", 12, {0x00, 0x00}},
    {u"1", 12, {}},
    {u"", 12, {}},
    {u"0102030405060708090A0B0C0D0E0F", 12,
     {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}},
    {u"aabbcc", 2, {0xAA, 0xBB}},
};

TEST(AttrValue, HexBytesCountsPairsUpToTheField) {
    for (const auto &c : kHexBytes) {
        uint8_t field[16];
        std::memset(field, 0xEE, sizeof field);
        int32_t n = AttrHexBytes(c.text, field, c.cap);
        ASSERT_EQ(n, static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(field, field + n), c.bytes);
        for (size_t k = c.bytes.size(); k < sizeof field; ++k) EXPECT_EQ(field[k], 0xEE) << "written past n";
    }
}

TEST(AttrValue, MissingTextOrFieldWritesNothing) {
    uint8_t field[4] = {9, 9, 9, 9};
    EXPECT_EQ(AttrHexBytes(nullptr, field, 4), 0);
    EXPECT_EQ(AttrHexBytes(u"0102", field, 0), 0);
    EXPECT_EQ(AttrHexBytes(u"0102", nullptr, 4), 0);
    EXPECT_EQ(field[0], 9);
}

TEST(AttrValue, DecimalSaturatesAndStopsAtNonDigits) {
    EXPECT_EQ(AttrDecimal(u" -12x"), -12);
    EXPECT_EQ(AttrDecimal(u"abc"), 0);
    EXPECT_EQ(AttrDecimal(u"99999999999"), INT32_MAX);
    EXPECT_EQ(AttrDecimal(nullptr), 0);
}

}  // namespace
