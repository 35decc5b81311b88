// The UTF-8 decoder: the same 16-bit units as the platform's converter.
#include <gtest/gtest.h>

#include <string>

#include "xml/xml_utf8.h"

namespace {

std::u16string Decode(const char *bytes) {
    size_t n = Xml_Utf8ToUtf16(bytes, nullptr, 0);
    std::u16string out(n, u'#');
    EXPECT_EQ(Xml_Utf8ToUtf16(bytes, out.data(), n), n);
    EXPECT_EQ(out.back(), u'\0');  // the count includes the terminator
    out.pop_back();
    return out;
}

TEST(XmlUtf8, WellFormed) {
    struct Case { const char *bytes; std::u16string units; } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
        {"\xE0\xA0\x80\xEF\xBF\xBD\xEF\xBB\xBF", u"\u0800\uFFFD\uFEFF"},
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
    };
    for (const Case &c : cases) EXPECT_EQ(Decode(c.bytes), c.units) << c.bytes;
}

TEST(XmlUtf8, MalformedNeverFails) {
    // Whatever the platform makes of them, bad sequences do not stop the
    // decoding and the ASCII around them comes through.
    for (const char *bytes : {"a\x80z", "a\xC3z", "a\xE4\xB8z", "a\xED\xA0\x80z", "a\xC0\xAFz",
                              "a\xF5\x80\x80\x80z", "a\xFFz", "a\xF4\x90\x80\x80z", "a\xE4\xB8"}) {
        std::u16string out = Decode(bytes);
        ASSERT_GE(out.size(), 2u) << bytes;
        EXPECT_EQ(out.front(), u'a');
        EXPECT_NE(out.find(u'\uFFFD'), std::u16string::npos) << bytes;
    }
}

// ASCII is taken in words: a character other than ASCII at every place of a
// word, a room that ends inside a word (our own decoder), and an exact byte
// count with a NUL among the bytes all give what one unit at a time would.
TEST(XmlUtf8, AsciiWordsAndByteCounts) {
    const std::string ascii = "0123456789abcdefghijklmnopqrstuv";
    for (size_t at = 0; at <= 24; ++at) {
        std::string bytes = ascii.substr(0, at) + "\xC3\xA9" + ascii.substr(at);
        std::u16string want(ascii.begin(), ascii.begin() + static_cast<long>(at));
        want += u'\u00E9';
        want.append(ascii.begin() + static_cast<long>(at), ascii.end());
        EXPECT_EQ(Decode(bytes.c_str()), want) << at;
#if defined(_WIN32)
        // The platform's converter refuses a room that is too small.
        const size_t rooms[] = {want.size()};
#else
        const size_t rooms[] = {at, at + 1, want.size()};
#endif
        for (size_t room : rooms) {
            std::u16string out(want.size() + 1, u'#');
            EXPECT_EQ(Xml_Utf8BytesToUtf16(bytes.data(), bytes.size(), out.data(), room), want.size());
            EXPECT_EQ(out.substr(0, room), want.substr(0, room)) << at << " " << room;
            EXPECT_EQ(out[room], u'#') << at << " " << room;
        }
    }
    const char withNul[] = "abcdefgh\0ijklmnop";
    char16_t out[17] = {};
    ASSERT_EQ(Xml_Utf8BytesToUtf16(withNul, 17, out, 17), 17u);
    EXPECT_EQ(std::u16string(out, 17), std::u16string(u"abcdefgh\0ijklmnop", 17));
    EXPECT_EQ(Xml_Utf8BytesToUtf16("abc", 0, out, 17), 0u);
}

#if !defined(_WIN32)
// Our own decoder: one U+FFFD per maximal invalid subpart.
TEST(XmlUtf8, OneReplacementPerBadSequence) {
    struct Case { const char *bytes; std::u16string units; } cases[] = {
        {"a\x80z", u"a\uFFFDz"},
        {"a\x80\x80z", u"a\uFFFD\uFFFDz"},
        {"a\xC3z", u"a\uFFFDz"},                      // truncated
        {"a\xE4\xB8z", u"a\uFFFDz"},
        {"a\xF0\x9F\x98z", u"a\uFFFDz"},
        {"a\xE4\xB8", u"a\uFFFD"},                    // truncated by the end
        {"a\xED\xA0\x80z", u"a\uFFFD\uFFFD\uFFFDz"},  // an encoded surrogate
        {"a\xC0\xAFz", u"a\uFFFD\uFFFDz"},            // overlong
        {"a\xE0\x80\x80z", u"a\uFFFD\uFFFD\uFFFDz"},
        {"a\xF4\x90\x80\x80z", u"a\uFFFD\uFFFD\uFFFD\uFFFDz"},  // above U+10FFFF
        {"a\xF8\x88\x80\x80\x80z", u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDz"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
    };
    for (const Case &c : cases) EXPECT_EQ(Decode(c.bytes), c.units) << c.bytes;
}

TEST(XmlUtf8, BoundedOutput) {
    char16_t out[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(Xml_Utf8ToUtf16("abcd", out, 2), 5u);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], u'b');
    EXPECT_EQ(out[2], u'#');
}
#endif

}  // namespace
