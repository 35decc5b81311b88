// How attribute texts of the protocol file become numbers and bytes.
#pragma once

#include <cstdint>

// A decimal value: leading white space and a sign allowed, the first
// non-digit ends it, no digits give 0, values beyond the signed 32-bit range
// give the nearest limit.
int32_t AttrDecimal(const char16_t *text);

// A hex-byte value: two hex digits per byte, no separators, first byte first.
// n := (length in units) / 2, limited to cap; each pair is read as a base-16
// unsigned number and keeps its low 8 bits, so an odd last digit is dropped
// and a pair that is not hexadecimal gives 0. Writes bytes 0..n-1 of dst and
// answers n.
int32_t AttrHexBytes(const char16_t *text, uint8_t *dst, int32_t cap);
