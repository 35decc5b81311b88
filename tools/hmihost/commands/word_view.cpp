/*
 * Turns 16-bit words into numbers and their text for a chosen view. One table holds each view's
 * name and traits, and parsing, naming and conversion all read it. ViewWords takes the words
 * singly or in pairs.
 */
#include "tools/hmihost/commands/word_view.h"

#include <cstdio>

namespace hmihost {

namespace {

struct ViewInfo {
    WordView view;
    const char *name;
    // The order and sign flags matter only for pairs; Single goes by the view itself.
    bool pairs, swapped, isSigned;
};

const ViewInfo kViews[] = {
    {WordView::Both, "both", false, false, false},    {WordView::Unsigned, "unsigned", false, false, false},
    {WordView::Signed, "signed", false, false, true}, {WordView::Hex, "hex", false, false, false},
    {WordView::U32, "u32", true, false, false},       {WordView::S32, "s32", true, false, true},
    {WordView::U32Swap, "u32swap", true, true, false}, {WordView::S32Swap, "s32swap", true, true, true},
};

const ViewInfo &InfoOf(WordView v) {
    for (const ViewInfo &i : kViews)
        if (i.view == v) return i;
    return kViews[0];
}

std::string Text(const char *format, long long v) {
    char b[48];
    // The value is passed twice because the Both format prints it twice; printf ignores the spare
    // argument otherwise.
    std::snprintf(b, sizeof b, format, v, v);
    return b;
}

WordValue Single(uint16_t w, WordView v) {
    WordValue out;
    // 0xFFFF gives -1 in the signed view and 65535 in the others.
    out.number = v == WordView::Signed ? static_cast<int16_t>(w) : w;
    out.hex = v == WordView::Hex;
    const char *format = v == WordView::Both ? "0x%04llX (%llu)" : out.hex ? "0x%04llX" : "%lld";
    out.text = Text(format, out.number);
    return out;
}

WordValue Pair(uint16_t first, uint16_t second, const ViewInfo &info) {
    // Words 1 and 2 give 0x00020001 (131073), or swapped 0x00010002 (65538).
    uint32_t u = info.swapped ? (uint32_t{first} << 16 | second) : (uint32_t{second} << 16 | first);
    WordValue out;
    out.number = info.isSigned ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
    out.text = Text("%lld", out.number);
    return out;
}

}  // namespace

bool ParseWordView(std::string_view name, WordView &out) {
    for (const ViewInfo &i : kViews) {
        if (name == i.name) {
            out = i.view;
            return true;
        }
    }
    return false;
}

const char *WordViewName(WordView v) { return InfoOf(v).name; }

std::string WordViewNames() {
    std::string s;
    for (const ViewInfo &i : kViews) s.append(s.empty() ? "" : ", ").append(i.name);
    return s;
}

std::vector<WordValue> ViewWords(const std::vector<uint16_t> &words, WordView v) {
    const ViewInfo &info = InfoOf(v);
    std::vector<WordValue> out;
    size_t i = 0;
    if (info.pairs)
        for (; i + 1 < words.size(); i += 2) out.push_back(Pair(words[i], words[i + 1], info));
    // Continues where the pairs stopped: three words in a pair view give one pair and a last word
    // shown as unsigned.
    for (; i < words.size(); ++i) out.push_back(Single(words[i], info.pairs ? WordView::Unsigned : v));
    return out;
}

}  // namespace hmihost
