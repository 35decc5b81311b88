// UTF-8 to 16-bit text, the way the file's bytes become the parser's text.
#pragma once

#include <cstddef>

// Decodes the NUL-terminated bytes src. Answers the number of 16-bit units of
// the result including its terminating NUL. With dst, writes at most cap
// units (cap 0: only counts). Never fails: characters beyond the BMP become
// surrogate pairs, and every malformed sequence (a maximal invalid subpart:
// a stray continuation byte, a truncated or overlong sequence, an encoded
// surrogate, a value above U+10FFFF) becomes one U+FFFD. On Windows this is
// MultiByteToWideChar with code page 65001; elsewhere our own decoder.
size_t Xml_Utf8ToUtf16(const char *src, char16_t *dst, size_t cap);

// The same over exactly len bytes, a NUL among them included (it becomes a
// NUL unit). Answers the units of the result; writes no terminator. On
// Windows the same converter, given the length.
size_t Xml_Utf8BytesToUtf16(const char *src, size_t len, char16_t *dst, size_t cap);
