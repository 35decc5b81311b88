// UTF-8 decoding: the platform's converter on Windows, our own elsewhere.
#include "xml/xml_utf8.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>

size_t Xml_Utf8ToUtf16(const char *src, char16_t *dst, size_t cap) {
    int capUnits = cap > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(cap);
    int n = MultiByteToWideChar(CP_UTF8, 0, src, -1, dst ? reinterpret_cast<wchar_t *>(dst) : nullptr,
                                dst ? capUnits : 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

#else

namespace {

// Valid second-byte range of each lead byte class (Unicode Table 3-7); the
// further continuation bytes of a sequence are always 0x80..0xBF.
struct LeadRule {
    uint8_t leadLo, leadHi;   // lead byte range
    uint8_t extra;            // continuation bytes that follow
    uint8_t secondLo, secondHi;
};

constexpr LeadRule kRules[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF},
    {0xE0, 0xE0, 2, 0xA0, 0xBF},
    {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F},  // no encoded surrogates
    {0xEE, 0xEF, 2, 0x80, 0xBF},
    {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF},
    {0xF4, 0xF4, 3, 0x80, 0x8F},  // nothing above U+10FFFF
};

const LeadRule *RuleFor(uint8_t lead) {
    for (const LeadRule &r : kRules)
        if (lead >= r.leadLo && lead <= r.leadHi) return &r;
    return nullptr;
}

// Decodes one character at s (not at the NUL). Answers the bytes consumed and
// the code point; a malformed sequence consumes its maximal invalid subpart
// and gives U+FFFD.
size_t DecodeOne(const uint8_t *s, uint32_t *cp) {
    if (s[0] < 0x80) {
        *cp = s[0];
        return 1;
    }
    const LeadRule *rule = RuleFor(s[0]);
    *cp = 0xFFFD;
    if (!rule) return 1;
    uint32_t value = s[0] & (0x3Fu >> rule->extra);
    for (size_t i = 1; i <= rule->extra; ++i) {
        uint8_t lo = i == 1 ? rule->secondLo : 0x80;
        uint8_t hi = i == 1 ? rule->secondHi : 0xBF;
        if (s[i] < lo || s[i] > hi) return i;  // also stops at the NUL
        value = (value << 6) | (s[i] & 0x3Fu);
    }
    *cp = value;
    return rule->extra + 1u;
}

void Put(char16_t *dst, size_t cap, size_t n, char16_t unit) {
    if (n < cap) dst[n] = unit;
}

// The code point as one unit or a surrogate pair; answers the new count.
size_t PutPoint(char16_t *dst, size_t cap, size_t n, uint32_t cp) {
    if (cp < 0x10000) {
        Put(dst, cap, n, static_cast<char16_t>(cp));
        return n + 1;
    }
    cp -= 0x10000;
    Put(dst, cap, n, static_cast<char16_t>(0xD800 + (cp >> 10)));
    Put(dst, cap, n + 1, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    return n + 2;
}

// One unsigned comparison tells ASCII other than NUL (1..0x7F) from the rest.
bool PlainAscii(uint8_t c) { return static_cast<uint8_t>(c - 1u) < 0x7Fu; }

}  // namespace

size_t Xml_Utf8ToUtf16(const char *src, char16_t *dst, size_t cap) {
    const auto *s = reinterpret_cast<const uint8_t *>(src);
    if (!dst) cap = 0;
    size_t n = 0;
    for (;;) {
        // Protocol files are almost all ASCII: take runs of it directly,
        // writing while there is room and counting on after that.
        for (; n < cap && PlainAscii(*s); ++s) dst[n++] = *s;
        for (; PlainAscii(*s); ++s) ++n;
        if (!*s) break;
        uint32_t cp;
        s += DecodeOne(s, &cp);
        n = PutPoint(dst, cap, n, cp);
    }
    Put(dst, cap, n++, 0);
    return n;
}

#endif
