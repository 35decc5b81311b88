// How the words of a request are shown: 16-bit as hex and decimal (the
// default), unsigned, signed or hex; or pairs of words as one 32-bit value,
// the first word (the lower address) being the less significant half (u32,
// s32, as the driver's ByteOrder 2 lays them out) or the more significant one
// (u32swap, s32swap).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hmihost {

enum class WordView { Both, Unsigned, Signed, Hex, U32, S32, U32Swap, S32Swap };

bool ParseWordView(std::string_view name, WordView &out);
const char *WordViewName(WordView v);
// "both, unsigned, signed, ...", for messages.
std::string WordViewNames();

// One value of a view: its number (for the 32-bit views a pair of words, an
// odd last word on its own and unsigned) and how it reads.
struct WordValue {
    int64_t number = 0;
    std::string text;   // "0x04B0 (1200)", "1200", "-2", "0x04B0", "66736"
    bool hex = false;   // the view is hex: a script wants the text
};

std::vector<WordValue> ViewWords(const std::vector<uint16_t> &words, WordView v);

}  // namespace hmihost
