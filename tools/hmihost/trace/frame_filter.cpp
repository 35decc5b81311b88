/*
 * Turns a comma-separated list into id, mask and invert values, turns those back into text, and
 * tests frames against them. A filter's id and the Key of a frame keep their flags in the same
 * high bits, so one masked comparison covers both the identifier and the kind of frame. The
 * filters are joined by OR.
 */
#include "tools/hmihost/trace/frame_filter.h"

#include <cstdio>

namespace hmihost {

namespace {

constexpr uint32_t kExtFlag = 0x80000000u;
constexpr uint32_t kRemoteFlag = 0x40000000u;

// Eight digits are the limit because they fill 32 bits; a ninth would push the first out of v. out
// is set only on success.
bool ParseHex(std::string_view s, uint32_t &out) {
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    out = v;
    return true;
}

bool ParseOne(std::string_view piece, FrameFilter &f, std::string &err) {
    size_t cut = piece.find_first_of(":~");
    if (cut == std::string_view::npos || !ParseHex(piece.substr(0, cut), f.id) ||
        !ParseHex(piece.substr(cut + 1), f.mask)) {
        err = "filter '" + std::string(piece) + "' is not ID:MASK or ID~MASK in hex (e.g. 181:7FF)";
        return false;
    }
    f.invert = piece[cut] == '~';
    // The number of digits written decides, not the value: 00000181 is extended, 181 is not. The
    // flag affects a match only if the mask has that bit too.
    if (cut == 8) f.id |= kExtFlag;
    return true;
}

// The frame's identifier with the flags in candump's places.
uint32_t Key(const CanFrame &f) { return f.id | (f.ext ? kExtFlag : 0) | (f.rtr ? kRemoteFlag : 0); }

}  // namespace

bool ParseFilters(std::string_view list, std::vector<FrameFilter> &out, std::string &err) {
    out.clear();
    while (true) {
        size_t comma = list.find(',');
        FrameFilter f;
        // Without a comma the piece is the whole rest. An empty list or a trailing comma gives an
        // empty piece, which is refused; out then still holds the filters read before it.
        if (!ParseOne(list.substr(0, comma), f, err)) return false;
        out.push_back(f);
        if (comma == std::string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

std::string FormatFilters(const std::vector<FrameFilter> &filters) {
    std::string s;
    for (const FrameFilter &x : filters) {
        char b[32];
        bool ext = (x.id & kExtFlag) != 0;
        // Extended identifiers are padded to eight digits so that ParseFilters reads them as
        // extended again: id 98DA10F1 is printed as 18DA10F1.
        std::snprintf(b, sizeof b, ext ? "%08X%c%X" : "%03X%c%X", static_cast<unsigned>(x.id & ~kExtFlag),
                      x.invert ? '~' : ':', static_cast<unsigned>(x.mask));
        s.append(s.empty() ? "" : ",").append(b);
    }
    return s;
}

std::string FiltersText(const std::vector<FrameFilter> &filters) {
    if (filters.empty()) return "the live view shows every frame";
    std::vector<FrameFilter> plain, inverted;
    for (FrameFilter x : filters) {
        bool inv = x.invert;
        x.invert = false;  // shown as the frames they match
        (inv ? inverted : plain).push_back(x);
    }
    // A frame passes when any filter passes it: one inverted filter lets
    // through every frame it does not match, whatever the others say.
    if (plain.empty() && inverted.size() == 1)
        return "the live view shows every frame but those that match " + FormatFilters(inverted);
    if (inverted.empty()) return "the live view shows only the frames that match " + FormatFilters(plain);
    return "the live view shows the frames that pass any of " + FormatFilters(filters) +
           " (ID:MASK: those that match, ID~MASK: those that do not)";
}

bool FiltersPass(const std::vector<FrameFilter> &filters, const CanFrame &f) {
    if (filters.empty()) return true;
    for (const FrameFilter &x : filters)
        if (((Key(f) & x.mask) == (x.id & x.mask)) != x.invert) return true;
    return false;
}

}  // namespace hmihost
