// The text helpers against the standard conversions they stand in for.
#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <string>

#include "os/text16.h"

namespace {

struct DecimalCase {
    const char16_t *text;
    int32_t expected;
};

// Expected values are those of wcstol(text, nullptr, 10) clamped to 32 bits;
// on Linux the test also asks wcstol itself.
const DecimalCase kDecimal[] = {
    {u"0", 0},          {u"42", 42},         {u"  \t\n17", 17},   {u"+5", 5},
    {u"-5", -5},        {u"12abc", 12},      {u"abc", 0},         {u"", 0},
    {u"-", 0},          {u"+", 0},           {u" - 5", 0},        {u"2147483647", INT32_MAX},
    {u"2147483648", INT32_MAX},              {u"-2147483648", INT32_MIN},
    {u"-2147483649", INT32_MIN},             {u"99999999999999999999", INT32_MAX},
    {u"-99999999999999999999", INT32_MIN},   {u"007", 7},         {u"0x10", 0},
    {u"\v\f\r9", 9},    {u"1 2", 1},
};

TEST(Text16, DecimalFollowsWcstol) {
    for (const auto &c : kDecimal) {
        EXPECT_EQ(Text16ToInt32(c.text), c.expected) << std::wstring(c.text, c.text + Text16Len(c.text)).size();
#if !defined(_WIN32)
        std::wstring wide(c.text, c.text + Text16Len(c.text));
        long ref = wcstol(wide.c_str(), nullptr, 10);
        if (ref > INT32_MAX) ref = INT32_MAX;
        if (ref < INT32_MIN) ref = INT32_MIN;
        EXPECT_EQ(Text16ToInt32(c.text), ref);
#endif
    }
}

struct HexCase {
    const char16_t *pair;
    uint32_t lowByte;
};

// Two units as the loader reads them: wcstoul(pair, nullptr, 16) & 0xFF.
const HexCase kHex[] = {
    {u"00", 0x00}, {u"81", 0x81}, {u"ff", 0xFF}, {u"Ab", 0xAB}, {u"0x", 0x00}, {u" 5", 0x05},
    {u"5 ", 0x05}, {u"g1", 0x00}, {u"1g", 0x01}, {u"-1", 0xFF}, {u"+7", 0x07}, {u"--", 0x00},
    {u"x1", 0x00}, {u"0X", 0x00},
};

TEST(Text16, HexPairFollowsWcstoul) {
    for (const auto &c : kHex) {
        EXPECT_EQ(Text16ToUint32Hex(c.pair, 2) & 0xFFu, c.lowByte) << char(c.pair[0]) << char(c.pair[1]);
#if !defined(_WIN32)
        wchar_t wide[3] = {wchar_t(c.pair[0]), wchar_t(c.pair[1]), 0};
        EXPECT_EQ(Text16ToUint32Hex(c.pair, 2) & 0xFFu, wcstoul(wide, nullptr, 16) & 0xFFu);
#endif
    }
    // The count bounds the read: the units after it are not looked at.
    EXPECT_EQ(Text16ToUint32Hex(u"12345678", 2), 0x12u);
    EXPECT_EQ(Text16ToUint32Hex(u"0x1F", 4), 0x1Fu);
    EXPECT_EQ(Text16ToUint32Hex(u"FFFFFFFFF", 9), 0xFFFFFFFFu);
}

TEST(Text16, LengthCompareCopyLower) {
    EXPECT_EQ(Text16Len(u""), 0u);
    EXPECT_EQ(Text16Len(u"Open"), 4u);
    EXPECT_TRUE(Text16Equal(u"Open", u"Open"));
    EXPECT_FALSE(Text16Equal(u"Open", u"open"));
    EXPECT_LT(Text16Compare(u"Open", u"OpenSet"), 0);
    EXPECT_LT(Text16Compare(u"Zeta", u"alpha"), 0);     // upper case sorts first
    EXPECT_GT(Text16Compare(u"\u00e9", u"z"), 0);       // units compare unsigned

    char16_t dst[6];
    for (auto &c : dst) c = u'#';
    Text16NCopy(dst, u"ab", 5);                       // pads with NUL up to n
    EXPECT_EQ(std::u16string(dst, 5), std::u16string(u"ab\0\0\0", 5));
    EXPECT_EQ(dst[5], u'#');
    Text16NCopy(dst, u"abcdefg", 5);                  // no terminator when it fills
    EXPECT_EQ(std::u16string(dst, 5), u"abcde");

    EXPECT_EQ(Text16LowerAscii(u'C'), u'c');
    EXPECT_EQ(Text16LowerAscii(u'\u00C9'), u'\u00C9');  // only A..Z change
    EXPECT_EQ(LowerAsciiByte('A'), 'a');
    EXPECT_EQ(LowerAsciiByte('1'), '1');
}

TEST(Text16, MultibyteInCLocaleStopsAtCapacity) {
    char out[8];
    EXPECT_EQ(Text16ToMultibyte(out, sizeof out, u"CAN1"), 4u);
    EXPECT_STREQ(out, "CAN1");
    char four[4];
    EXPECT_EQ(Text16ToMultibyte(four, 4, u"CAN12"), 4u);  // full: no terminator
    EXPECT_EQ(std::string(four, 4), "CAN1");
    EXPECT_TRUE(Text16UnitConvertible(u'a'));
}

}  // namespace
