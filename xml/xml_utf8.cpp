// UTF-8 decoding: the platform's converter on Windows, our own elsewhere.
#include "xml/xml_utf8.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

namespace {

int Clamp(size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

// The converter over len bytes, or up to and with the NUL for len -1.
size_t Convert(const char *src, int len, char16_t *dst, size_t cap) {
    int n = MultiByteToWideChar(CP_UTF8, 0, src, len, dst ? reinterpret_cast<wchar_t *>(dst) : nullptr,
                                dst ? Clamp(cap) : 0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace

size_t Xml_Utf8ToUtf16(const char *src, char16_t *dst, size_t cap) {
    return Convert(src, -1, dst, cap);
}

size_t Xml_Utf8BytesToUtf16(const char *src, size_t len, char16_t *dst, size_t cap) {
    if (len == 0) return 0;
    if (len > 0x7FFFFFFF) return 0;
    return Convert(src, static_cast<int>(len), dst, cap);
}

#else

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Decodes one character at s (before end). Answers the bytes consumed and
// the code point; a malformed sequence consumes its maximal invalid subpart
// and gives U+FFFD.
size_t DecodeOne(const uint8_t *s, const uint8_t *end, uint32_t *cp) {
    if (s[0] < 0x80) {
        *cp = s[0];
        return 1;
    }
    const LeadRule *rule = RuleFor(s[0]);
    *cp = 0xFFFD;
    if (!rule) return 1;
    uint32_t value = s[0] & (0x3Fu >> rule->extra);
    for (size_t i = 1; i <= rule->extra; ++i) {
        if (s + i >= end) return i;  // cut short by the end
        uint8_t lo = i == 1 ? rule->secondLo : 0x80;
        uint8_t hi = i == 1 ? rule->secondHi : 0xBF;
        if (s[i] < lo || s[i] > hi) return i;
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

// Four ASCII bytes as four 16-bit units, written as one word. The bytes are
// spread apart by their significance, and the load and the store both use
// the machine's byte order, so the units come out in the bytes' order on
// either kind of machine.
void Widen4(const uint8_t *s, char16_t *dst) {
    uint32_t bytes;
    std::memcpy(&bytes, s, 4);
    uint64_t units = bytes;
    units = (units | (units << 16)) & 0x0000FFFF0000FFFFu;
    units = (units | (units << 8)) & 0x00FF00FF00FF00FFu;
    std::memcpy(dst, &units, 8);
}

// Sixteen bytes at a time with the x86 vector unit where the compiler may
// use it (always on x86-64): one compare finds a byte from 0x80 up, two
// unpacks give the units. Answers the bytes taken.
#if defined(__SSE2__)
size_t AsciiVectors(const uint8_t *s, size_t len, char16_t *dst, size_t room) {
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= len && i + 16 <= room; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        if (_mm_movemask_epi8(bytes)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    return i;
}
#else
size_t AsciiVectors(const uint8_t *, size_t, char16_t *, size_t) { return 0; }
#endif

// Eight bytes at a time while all of them are ASCII and fit: answers the
// bytes taken, which is also the units written.
size_t AsciiWords(const uint8_t *s, size_t len, char16_t *dst, size_t room) {
    size_t i = AsciiVectors(s, len, dst, room);
    for (; i + 8 <= len && i + 8 <= room; i += 8) {
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        if (word & 0x8080808080808080u) break;
        Widen4(s + i, dst + i);
        Widen4(s + i + 4, dst + i + 4);
    }
    return i;
}

}  // namespace

size_t Xml_Utf8BytesToUtf16(const char *src, size_t len, char16_t *dst, size_t cap) {
    const auto *s = reinterpret_cast<const uint8_t *>(src);
    const uint8_t *end = s + len;
    if (!dst) cap = 0;
    size_t n = 0;
    while (s < end) {
        // Protocol files are almost all ASCII: take runs of it directly,
        // writing while there is room and counting on after that.
        if (n < cap) {
            size_t taken = AsciiWords(s, static_cast<size_t>(end - s), dst + n, cap - n);
            s += taken;
            n += taken;
        }
        for (; s < end && *s < 0x80; ++s, ++n) Put(dst, cap, n, *s);
        if (s == end) break;
        uint32_t cp;
        s += DecodeOne(s, end, &cp);
        n = PutPoint(dst, cap, n, cp);
    }
    return n;
}

size_t Xml_Utf8ToUtf16(const char *src, char16_t *dst, size_t cap) {
    size_t n = Xml_Utf8BytesToUtf16(src, std::strlen(src), dst, cap);
    if (!dst) cap = 0;
    Put(dst, cap, n, 0);
    return n + 1;
}

#endif
