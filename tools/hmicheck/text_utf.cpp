/*
 * Converts between the driver's 16-bit text and UTF-8, bounds what messages quote, and compares
 * names. Lengths, cuts and distances count bytes, not characters. Shortening a whole message
 * splits it into quoted tokens and unbroken runs and passes each through the single-token cut.
 */
#include "tools/hmicheck/text_utf.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "xml/xml_utf8.h"

namespace hmicheck {

std::string Utf8Of(const char16_t *s, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        // A surrogate pair becomes one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A unit without its partner stays as it is and takes the three-byte form below.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string Shorten(const std::string &s, size_t max) {
    if (s.size() <= max) return s;
    // If the byte at the cut continues a character, the loop steps back to that character's first
    // byte: a two-byte letter at bytes 59 and 60 moves a cut of 60 to 59.
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut) + "...(" + std::to_string(s.size() - cut) + " more bytes)";
}

std::string ShortenTokens(const std::string &m, size_t max) {
    std::string out;
    size_t i = 0;
    while (i < m.size()) {
        char c = m[i];
        size_t end;
        if (c == '\'' || c == '"') {
            end = m.find(c, i + 1);
            // An unclosed quote makes the rest of the message one token, and no closing quote is
            // added.
            if (end == std::string::npos) end = m.size();
            out += c;
            out += Shorten(m.substr(i + 1, end - i - 1), max);
            if (end < m.size()) out += c;
            i = end + 1;
            continue;
        }
        end = m.find_first_of(" \t'\"", i);
        // Only a space or tab can be here, since quotes were handled above.
        if (end == i) {
            out += c;
            ++i;
            continue;
        }
        if (end == std::string::npos) end = m.size();
        out += Shorten(m.substr(i, end - i), max);
        i = end;
    }
    return out;
}

std::string ToUtf8(const char16_t *s) { return Utf8Of(s, std::char_traits<char16_t>::length(s)); }

std::u16string Utf16Of(const std::string &s) {
    // UTF-8 never yields more units than it has bytes, so one unit per byte is room enough before
    // the cut to the decoded count.
    std::u16string out(s.size(), u'\0');
    out.resize(Xml_Utf8BytesToUtf16(s.data(), s.size(), out.data(), out.size()));
    return out;
}

namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

size_t NameDistance(const std::string &a, const std::string &b) {
    // Optimal string alignment over three rows of the table.
    std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            // Two neighbouring letters swapped cost one edit: "ab" to "ba" takes before[0] + 1 =
            // 1, where two changes would cost 2.
            if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) && Folded(a[i - 2]) == Folded(b[j - 1]))
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // Rotates the rows: last becomes before, row becomes last, and the oldest is reused and
        // overwritten.
        before.swap(last);
        last.swap(row);
    }
    return last[b.size()];
}

// Distance 0 already implies equal length; the size test merely spares the table for names that
// cannot match.
bool SameLetters(const std::string &a, const std::string &b) { return a.size() == b.size() && NameDistance(a, b) == 0; }

}  // namespace hmicheck
