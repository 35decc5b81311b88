// Text helpers of the check side: UTF-8 for messages, 16-bit units as the
// driver reads them, and tokens shortened for messages.
#pragma once

#include <cstddef>
#include <string>

namespace hmicheck {

std::string Utf8Of(const char16_t *s, size_t n);
std::string ToUtf8(const char16_t *s);
// Decoded by the driver's own UTF-8 decoder.
std::u16string Utf16Of(const std::string &s);

// A shown token: at most max bytes, cut at a character boundary with
// "...(N more bytes)" when longer, so that no message quotes a whole line.
std::string Shorten(const std::string &s, size_t max = 60);

// A message with every token between single or double quotes, and every
// run of more than max bytes without white space, shortened as above: the
// one bound on what a line of the tool quotes from its input.
std::string ShortenTokens(const std::string &message, size_t max = 60);

// How many edits (a letter put in, left out, changed, or two swapped) turn a
// into b, letter case aside: how near a misspelt name is to a known one.
size_t NameDistance(const std::string &a, const std::string &b);
// a and b differ in letter case at most.
bool SameLetters(const std::string &a, const std::string &b);

}  // namespace hmicheck
