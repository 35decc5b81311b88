// The address-text parser of host/address_text.h.
#include "host/address_text.h"

#include <cstring>
#include <type_traits>

namespace {

constexpr int AREA_NAME_MAX = 8;
constexpr uint8_t NO_BIT = 255;

bool IsDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsBlank(unsigned c) { return c == ' ' || c == '\t'; }

// A cursor over either kind of text, handing out code units as unsigned.
template <typename Unit>
struct TextCursor {
    const Unit *At;
    unsigned Peek() const { return static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(*At)); }
    void Skip() { ++At; }
};

// Decimal digits up to limit: false when there are none or the value is larger.
template <typename Unit>
bool ReadNumber(TextCursor<Unit> &cur, uint32_t limit, uint32_t *value) {
    if (!IsDigit(cur.Peek())) return false;
    uint64_t v = 0;
    while (IsDigit(cur.Peek())) {
        v = v * 10 + (cur.Peek() - '0');
        if (v > limit) return false;
        cur.Skip();
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// The optional "station#" prefix: digits followed by '#'. Without the '#'
// the digits are not a station and the text is read from its start again.
template <typename Unit>
bool ReadStation(TextCursor<Unit> &cur, ParsedAddress *rec) {
    TextCursor<Unit> probe = cur;
    uint32_t station = 0;
    if (!IsDigit(probe.Peek())) return true;
    if (!ReadNumber(probe, 255, &station) || probe.Peek() != '#') return false;
    probe.Skip();
    rec->Station = static_cast<uint8_t>(station);
    cur = probe;
    return true;
}

template <typename Unit>
bool ReadArea(TextCursor<Unit> &cur, ParsedAddress *rec) {
    int n = 0;
    while (IsLetter(cur.Peek())) {
        if (n == AREA_NAME_MAX) return false;
        rec->AreaName[n++] = static_cast<char>(cur.Peek());
        cur.Skip();
    }
    if (n == 0 || cur.Peek() != ':') return false;
    cur.Skip();
    return true;
}

template <typename Unit>
bool ReadLocation(TextCursor<Unit> &cur, ParsedAddress *rec) {
    if (!IsLetter(cur.Peek())) return false;
    rec->Type = static_cast<uint8_t>(cur.Peek());
    cur.Skip();
    uint32_t address = 0;
    if (!ReadNumber(cur, 0xFFFFFFFFu, &address)) return false;
    rec->Address = address;
    rec->Bit = NO_BIT;
    if (cur.Peek() != '.') return true;
    cur.Skip();
    uint32_t bit = 0;
    // 255 is the record's "no bit", so it cannot be named.
    if (!ReadNumber(cur, NO_BIT - 1, &bit)) return false;
    rec->Bit = static_cast<uint8_t>(bit);
    return true;
}

template <typename Unit>
int Parse(const Unit *text, ParsedAddress *out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!text) return 0;
    ParsedAddress rec;
    std::memset(&rec, 0, sizeof rec);
    TextCursor<Unit> cur{text};
    while (IsBlank(cur.Peek())) cur.Skip();
    if (!ReadStation(cur, &rec) || !ReadArea(cur, &rec) || !ReadLocation(cur, &rec)) return 0;
    while (IsBlank(cur.Peek())) cur.Skip();
    if (cur.Peek() != 0) return 0;
    *out = rec;
    return 1;
}

}  // namespace

int ParseAddressText(const char *text, ParsedAddress *out) { return Parse(text, out); }
int ParseAddressText16(const char16_t *text, ParsedAddress *out) { return Parse(text, out); }
