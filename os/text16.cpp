// 16-bit text helpers with the semantics of the standard wide functions.
#include "os/text16.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cwchar>

namespace {

// The white space of the standard conversions in the "C" locale.
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

size_t Text16Len(const char16_t *s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

int Text16Compare(const char16_t *a, const char16_t *b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(static_cast<uint16_t>(*a)) - static_cast<int>(static_cast<uint16_t>(*b));
}

int Text16Equal(const char16_t *a, const char16_t *b) { return Text16Compare(a, b) == 0; }

char16_t *Text16NCopy(char16_t *dst, const char16_t *src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

char16_t Text16LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
char LowerAsciiByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

int32_t Text16ToInt32(const char16_t *s) {
    if (!s) return 0;
    while (IsSpace(*s)) ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-') {
        negative = *s == u'-';
        ++s;
    }
    int64_t value = 0;
    bool overflow = false;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        if (!overflow) {
            value = value * 10 + (*s - u'0');
            if (value > static_cast<int64_t>(INT32_MAX) + 1) overflow = true;
        }
    }
    if (negative) {
        if (overflow) return INT32_MIN;
        value = -value;
        return value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
    }
    if (overflow || value > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}

uint32_t Text16ToUint32Hex(const char16_t *s, size_t n) {
    if (!s) return 0;
    size_t i = 0;
    auto at = [&](size_t k) -> char16_t { return k < n ? s[k] : u'\0'; };
    while (at(i) && IsSpace(at(i))) ++i;
    bool negative = false;
    if (at(i) == u'+' || at(i) == u'-') {
        negative = at(i) == u'-';
        ++i;
    }
    // A 0x prefix counts only when a hex digit follows; "0x" alone reads as 0.
    if (at(i) == u'0' && (at(i + 1) == u'x' || at(i + 1) == u'X') && HexDigit(at(i + 2)) >= 0) i += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = HexDigit(at(i))) >= 0; ++i) {
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > UINT32_MAX) overflow = true, value = UINT32_MAX;
    }
    if (overflow) return UINT32_MAX;
    uint32_t result = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

#if defined(_WIN32)

size_t Text16ToMultibyte(char *dst, size_t cap, const char16_t *s) {
    return wcstombs(dst, reinterpret_cast<const wchar_t *>(s), cap);
}

int Text16UnitConvertible(char16_t c) {
    char buf[MB_LEN_MAX];
    return wctomb(buf, static_cast<wchar_t>(c)) != -1;
}

size_t Text16PathToMultibyte(char *dst, size_t cap, const char16_t *s) { return Text16ToMultibyte(dst, cap, s); }

#else

size_t Text16ToMultibyte(char *dst, size_t cap, const char16_t *s) {
    size_t written = 0;
    mbstate_t state{};
    while (*s) {
        // wchar_t holds a whole code point here: join surrogate pairs.
        uint32_t c = *s++;
        if (c >= 0xD800 && c <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
        }
        char buf[MB_LEN_MAX];
        size_t len = wcrtomb(buf, static_cast<wchar_t>(c), &state);
        if (len == static_cast<size_t>(-1)) return len;
        if (written + len > cap) return written;  // the character does not fit: stop before it
        for (size_t k = 0; k < len; ++k) dst[written + k] = buf[k];
        written += len;
    }
    if (written < cap) dst[written] = '\0';
    return written;
}

int Text16UnitConvertible(char16_t c) {
    char buf[MB_LEN_MAX];
    mbstate_t state{};
    return wcrtomb(buf, static_cast<wchar_t>(c), &state) != static_cast<size_t>(-1);
}

size_t Text16PathToMultibyte(char *dst, size_t cap, const char16_t *s) {
    size_t written = 0;
    mbstate_t state{};
    while (*s) {
        uint32_t c = *s++;
        char buf[MB_LEN_MAX];
        size_t len;
        if (c >= 0xD800 && c <= 0xDBFF && *s >= 0xDC00 && *s <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
            len = wcrtomb(buf, static_cast<wchar_t>(c), &state);
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            buf[0] = static_cast<char>(c - 0xDC00);  // a byte of the name as it is
            len = 1;
        } else {
            len = wcrtomb(buf, static_cast<wchar_t>(c), &state);
        }
        if (len == static_cast<size_t>(-1)) return len;
        if (written + len > cap) return written;
        for (size_t k = 0; k < len; ++k) dst[written + k] = buf[k];
        written += len;
    }
    if (written < cap) dst[written] = '\0';
    return written;
}

#endif
