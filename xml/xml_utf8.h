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
