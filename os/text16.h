// Helpers for the 16-bit text that the host and the protocol file supply.
// wchar_t is 32-bit on Linux, so the driver never relies on the wide C library
// for these: each helper reproduces the standard function it is named after.
#pragma once

#include <cstddef>
#include <cstdint>

size_t   Text16Len(const char16_t *s);
// Unit-by-unit comparison as unsigned 16-bit numbers: <0, 0, >0.
int      Text16Compare(const char16_t *a, const char16_t *b);
int      Text16Equal(const char16_t *a, const char16_t *b);  // 1 when equal
// wcsncpy: copies up to n units, stops after a NUL and pads the rest with NUL;
// the result is not terminated when src has n or more units.
char16_t *Text16NCopy(char16_t *dst, const char16_t *src, size_t n);
char16_t Text16LowerAscii(char16_t c);  // only 'A'..'Z' change
char     LowerAsciiByte(char c);

// wcstol(s, nullptr, 10) with the result saturated to the signed 32-bit range:
// leading white space, an optional sign, digits up to the first non-digit; no
// digits give 0.
int32_t  Text16ToInt32(const char16_t *s);
// wcstoul(s, nullptr, 16) over at most n units (the text is taken as ending
// after them): white space, sign, an optional 0x, hex digits. The result is the
// 32-bit unsigned long value (negation modulo 2^32, saturation at 0xFFFFFFFF).
uint32_t Text16ToUint32Hex(const char16_t *s, size_t n);

// wcstombs under the current C locale: writes at most cap bytes of the
// multibyte form of s (terminated when room remains); answers the number of
// bytes written without the terminator, or (size_t)-1 when a unit cannot be
// converted.
size_t   Text16ToMultibyte(char *dst, size_t cap, const char16_t *s);
// The same for a file path. On POSIX a path is bytes, not text: a name that
// is not valid in the locale's encoding reaches the driver with each such
// byte b as the lone unit 0xDC00 + b (0x80 <= b <= 0xFF, the form hosts and
// tools use to carry bytes in 16-bit text), and that unit becomes the byte
// b again. Elsewhere exactly Text16ToMultibyte.
size_t   Text16PathToMultibyte(char *dst, size_t cap, const char16_t *s);
// Whether one unit can be represented in the current locale (wctomb succeeds).
int      Text16UnitConvertible(char16_t c);
