// The bodies of the tools' fuzz targets.
#include "fuzz/tool_fuzz_one.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/address_text.h"
#include "tools/hmihost/bus/can_frame_text.h"
#include "tools/hmihost/sim/sim_rules.h"
#include "tools/hmihost/trace/frame_filter.h"

namespace {

using namespace hmihost;

bool SameText(const FrameText &a, const FrameText &b) {
    // The sizes are compared here so that the loop can index both byte lists by the length of a.
    if (a.id != b.id || a.ext != b.ext || a.rtr != b.rtr || a.rtrLen != b.rtrLen || a.bytes.size() != b.bytes.size())
        return false;
    for (size_t i = 0; i < a.bytes.size(); ++i)
        if (a.bytes[i].kind != b.bytes[i].kind || a.bytes[i].value != b.bytes[i].value) return false;
    return true;
}

bool SameRule(const SimRule &a, const SimRule &b) {
    if (a.kind != b.kind || a.seq != b.seq || a.periodMs != b.periodMs || a.sends.size() != b.sends.size()) return false;
    // An every rule has no delay of its own; it only carries the default.
    if (a.kind != SimRule::Every && (a.delayMs != b.delayMs || !SameText(a.match, b.match))) return false;
    for (size_t i = 0; i < a.sends.size(); ++i)
        if (!SameText(a.sends[i], b.sends[i])) return false;
    return true;
}

// One rule as a line of a simulation file, built piece by piece (GCC 12
// raises a false -Wrestrict on chains of std::string temporaries).
std::string FormatRule(const SimRule &r) {
    std::string s;
    if (r.kind == SimRule::Every) {
        // A period of 100 with two frames gives "every 100 send" followed by both frame texts,
        // each after a space.
        s.append("every ").append(std::to_string(r.periodMs)).append(" send");
        for (const FrameText &t : r.sends) s.append(" ").append(FormatFrameText(t));
        return s;
    }
    s.append("on ").append(FormatFrameText(r.match));
    // The kinds exclude each other, so one word at most is added. A new kind needs its own word
    // here, or its line goes out without one and does not read back as the same rule.
    if (r.kind == SimRule::Silent) s.append(" silent");
    if (r.kind == SimRule::Reply) s.append(" reply");
    if (r.kind == SimRule::ReplyMulti) s.append(r.seq ? " reply-multi seq" : " reply-multi plain");
    for (const FrameText &t : r.sends) s.append(" ").append(FormatFrameText(t));
    // The delay is written even if the input left it to the default, because SameRule compares it
    // for these kinds.
    return s.append(" delay ").append(std::to_string(r.delayMs));
}

std::string FormatAddress(const ParsedAddress &a) {
    char text[64];
    // An area name of 8 characters fills AreaName without a terminator; the ninth byte, kept zero,
    // ends it.
    char area[9] = {};
    std::memcpy(area, a.AreaName, 8);
    char station[8] = "";
    // Station 0 is written as no prefix at all. Station 2, area CDATA, type W, address 200 and bit
    // 3 give "2#CDATA:W200.3".
    if (a.Station) std::snprintf(station, sizeof station, "%u#", a.Station);
    int n = std::snprintf(text, sizeof text, "%s%s:%c%lu", station, area, static_cast<char>(a.Type),
                          static_cast<unsigned long>(a.Address));
    // n is the length written so far, so the bit lands on the terminator and extends the text. 255
    // means no bit and is left out.
    if (a.Bit != 255) std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%u", a.Bit);
    return text;
}

}  // namespace

void FrameTextFuzzOne(const uint8_t *data, size_t size) {
    if (size == 0) return;
    const bool allowAny = data[0] & 1, allowCopy = data[0] & 2;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    FrameText t, again;
    std::string err;
    // The same two permissions go to the second parse below: a text formatted from a pattern may
    // hold ".." or "$N" again and would be refused without them.
    if (ParseFrameText(text, t, err, allowAny, allowCopy, 64)) {
        FuzzCheck("tool", t.bytes.size() <= 64 && t.rtrLen <= 8, "frame text: more than it may hold");
        FuzzCheck("tool", t.id <= (t.ext ? 0x1FFFFFFFu : 0x7FFu), "frame text: an identifier too wide");
        FuzzCheck("tool", ParseFrameText(FormatFrameText(t), again, err, allowAny, allowCopy, 64) && SameText(t, again),
              "frame text: parse, format, parse changed it");
    } else {
        FuzzCheck("tool", !err.empty(), "frame text: a refusal without a reason");
    }
    CanFrame f, g;
    // The same text also goes through the parser for plain frames, whatever the pattern parser
    // answered. A refusal here is not checked further.
    if (ParseFrame(text, f, err)) {
        FuzzCheck("tool", f.len <= 8, "frame: more than 8 bytes");
        FuzzCheck("tool", ParseFrame(FormatFrame(f), g, err) && f == g, "frame: parse, format, parse changed it");
    }
}

void SimRulesFuzzOne(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    SimFile file, again;
    std::string err;
    if (!ParseSimText(text, file, err)) {
        // With position 0, rfind tests only the start of the message, so "line " further on does
        // not count.
        FuzzCheck("tool", err.rfind("line ", 0) == 0, "sim: a refusal without its line");
        return;
    }
    std::string formatted;
    // Only the rules are written, one to a line, so the order of the lines is what ties
    // again.rules[i] to file.rules[i].
    for (const SimRule &r : file.rules) formatted.append(FormatRule(r)).push_back('\n');
    FuzzCheck("tool", ParseSimText(formatted, again, err), "sim: its own rules refused");
    FuzzCheck("tool", again.rules.size() == file.rules.size(), "sim: the number of rules changed");
    for (size_t i = 0; i < file.rules.size(); ++i) FuzzCheck("tool", SameRule(file.rules[i], again.rules[i]), "sim: a rule changed");
}

void FrameFilterFuzzOne(const uint8_t *data, size_t size) {
    if (size < 6) return;
    // The first six bytes make a frame to pass through both lists.
    CanFrame f;
    // High byte first, cut to 29 bits. The first byte is widened before the shift because 0x80 or
    // more shifted by 24 would not fit an int.
    f.id = (static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3]) & 0x1FFFFFFF;
    f.ext = data[4] & 1;
    f.rtr = data[4] & 2;
    // A standard identifier has 11 bits: four bytes of 0xFF give 0x1FFFFFFF in an extended frame
    // but 0x7FF here.
    if (!f.ext) f.id &= 0x7FF;
    // Gives 0 to 7, within the 8 bytes a frame holds.
    f.len = data[5] & 7;
    const std::string text(reinterpret_cast<const char *>(data + 6), size - 6);
    std::vector<FrameFilter> filters, again;
    std::string err;
    if (!ParseFilters(text, filters, err)) {
        FuzzCheck("tool", !err.empty(), "filter: a refusal without a reason");
        return;
    }
    FuzzCheck("tool", !filters.empty(), "filter: an empty list taken");
    FuzzCheck("tool", ParseFilters(FormatFilters(filters), again, err), "filter: its own text refused");
    FuzzCheck("tool", again.size() == filters.size(), "filter: the number of filters changed");
    // Compared by position, so a formatter that reordered the filters would fail here as well.
    for (size_t i = 0; i < filters.size(); ++i)
        FuzzCheck("tool", again[i].id == filters[i].id && again[i].mask == filters[i].mask && again[i].invert == filters[i].invert,
              "filter: parse, format, parse changed a filter");
    FuzzCheck("tool", FiltersPass(filters, f) == FiltersPass(again, f), "filter: the lists pass different frames");
}

void AddressTextFuzzOne(const uint8_t *data, size_t size) {
    // Up to the first NUL, as the host hands a C string.
    std::string narrow(reinterpret_cast<const char *>(data), size);
    // strlen stops at the first NUL, or at the string's own terminator if the input has none. Both
    // parsers then see text of the same length.
    narrow.resize(std::strlen(narrow.c_str()));
    std::u16string wide;
    // Each byte becomes one unit with no UTF-8 decoding; unsigned char keeps 0xE9 at 0x00E9
    // instead of 0xFFE9.
    for (unsigned char c : narrow) wide += static_cast<char16_t>(c);
    ParsedAddress a, w, again;
    const int ok = ParseAddressText(narrow.c_str(), &a);
    // The records start uninitialised and memcmp covers every byte, so both parsers must set the
    // whole record, even when they refuse the text.
    FuzzCheck("tool", ParseAddressText16(wide.c_str(), &w) == ok && std::memcmp(&a, &w, sizeof a) == 0,
          "address: the narrow and the wide parser disagree");
    const ParsedAddress zero{};
    if (!ok) {
        FuzzCheck("tool", std::memcmp(&a, &zero, sizeof a) == 0, "address: a refused text left the record filled");
        return;
    }
    FuzzCheck("tool", ParseAddressText(FormatAddress(a).c_str(), &again) == 1 && std::memcmp(&a, &again, sizeof a) == 0,
          "address: parse, format, parse changed the record");
}
