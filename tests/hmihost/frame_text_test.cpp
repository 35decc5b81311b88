/*
 * Checks the text form of CAN frames in both directions. ParseFrame reads a concrete frame and
 * FormatFrame writes it back in one normal form. ParseFrameText reads a pattern: its first flag
 * admits the `..` wildcard for FrameMatches, its second the `$n` references that BuildFrame fills
 * from a request. ParseFrame takes neither, and says where they belong.
 */
#include <gtest/gtest.h>

#include "tests/hmihost/frames.h"

#include "tools/hmihost/bus/can_frame_text.h"

using namespace hmihost;

TEST(FrameText, ParsesAndFormatsTheCanUtilsForms) {
    struct Case { const char *text; uint32_t id; bool ext, rtr; int len; const char *formatted; };
    // The number of identifier digits, not the value, decides the kind: 00000181 is extended
    // although 0x181 fits 11 bits. The digit after R is a length without data. Output is in upper
    // case and keeps the 3 or 8 digits.
    const Case cases[] = {
        {"123#11223344", 0x123, false, false, 4, "123#11223344"},
        {"7ff#", 0x7FF, false, false, 0, "7FF#"},
        {"12345678#0102030405060708", 0x12345678, true, false, 8, "12345678#0102030405060708"},
        {"00000181#aa", 0x181, true, false, 1, "00000181#AA"},
        {"123#R", 0x123, false, true, 0, "123#R"},
        {"1FFFFFFF#R3", 0x1FFFFFFF, true, true, 3, "1FFFFFFF#R3"},
    };
    for (const Case &c : cases) {
        CanFrame f;
        std::string err;
        ASSERT_TRUE(ParseFrame(c.text, f, err)) << c.text << ": " << err;
        EXPECT_EQ(f.id, c.id) << c.text;
        EXPECT_EQ(f.ext, c.ext) << c.text;
        EXPECT_EQ(f.rtr, c.rtr) << c.text;
        EXPECT_EQ(f.len, c.len) << c.text;
        EXPECT_EQ(FormatFrame(f), c.formatted);
    }
}

TEST(FrameText, RefusesMalformedFramesWithAReason) {
    struct Case { const char *text; const char *says; };
    // Several cases lie one step past a limit: 800 follows 7FF, 20000000 needs 30 bits, and the
    // eighteen data digits make 9 bytes.
    const Case cases[] = {
        {"12311", "lacks '#'"},
        {"1234#11", "3 hex digits"},
        {"800#11", "exceeds 0x7FF"},
        {"20000000#11", "29 bits"},
        {"12g#11", "not hexadecimal"},
        {"123#112", "odd number"},
        {"123#111213141516171819", "more than 8"},
        {"123#1z", "not two hex digits"},
        {"123#..", "only in the frame a rule matches"},
        {"123#$1", "only in replies"},
        {"123#R9", "0 to 8"},
    };
    for (const Case &c : cases) {
        CanFrame f;
        std::string err;
        EXPECT_FALSE(ParseFrame(c.text, f, err)) << c.text;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.text << " gave: " << err;
    }
}

TEST(FrameText, WildcardsMatchAnyByteButNotAnotherLengthOrKind) {
    FrameText p;
    std::string err;
    // The pattern has three bytes: 40, any byte, 20. The wildcard still stands for exactly one
    // byte, so the length must be 3.
    ASSERT_TRUE(ParseFrameText("601#40..20", p, err, true, false));
    EXPECT_TRUE(FrameMatches(p, F("601#40FF20")));
    EXPECT_TRUE(FrameMatches(p, F("601#400020")));
    EXPECT_FALSE(FrameMatches(p, F("601#41FF20")));   // fixed byte differs
    EXPECT_FALSE(FrameMatches(p, F("601#40FF2000"))); // longer
    EXPECT_FALSE(FrameMatches(p, F("00000601#40FF20")));  // extended
    EXPECT_FALSE(FrameMatches(p, F("601#R")));
    ASSERT_TRUE(ParseFrameText("601#R", p, err, true, false));
    EXPECT_TRUE(FrameMatches(p, F("601#R2")));  // a remote frame's length is not compared
}

TEST(FrameText, RepliesCopyRequestBytes) {
    FrameText reply;
    std::string err;
    // References count from 0, so $1 and $2 take the second and third bytes of the request, 10 and
    // 20; $0 would be 40.
    ASSERT_TRUE(ParseFrameText("581#43$1$2$7", reply, err, false, true));
    CanFrame req;
    ASSERT_TRUE(ParseFrame("601#40102030", req, err));
    // $7 lies beyond the request's 4 bytes and copies 0.
    EXPECT_EQ(FormatFrame(BuildFrame(reply, req)), "581#43102000");
}

TEST(FrameText, CansendDotsSeparateDataBytes) {
    struct Case { const char *text; const char *formatted; };
    // A dot may stand before, between or after whole bytes, and a lone dot leaves the data empty.
    // Inside a byte, as in `4.0`, it is refused.
    const Case cases[] = {
        {"601#40.00.20.00", "601#40002000"},
        {"601#.40.00.", "601#4000"},
        {"18FF0001#11.2233", "18FF0001#112233"},
        {"123#.", "123#"},
    };
    for (const Case &c : cases) {
        CanFrame f;
        std::string err;
        ASSERT_TRUE(ParseFrame(c.text, f, err)) << c.text << ": " << err;
        EXPECT_EQ(FormatFrame(f), c.formatted);
    }
    CanFrame f;
    std::string err;
    EXPECT_FALSE(ParseFrame("601#4.0", f, err));
    EXPECT_NE(err.find("'.' inside a data byte"), std::string::npos) << err;
}
