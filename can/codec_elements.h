// The element conversions under EncodeWords and DecodeWords, each over a
// count of elements. They touch exactly count elements of each buffer (pairs:
// count rounded down to even), so callers can size buffers from the count.
#pragma once

#include <cstdint>

void WordsToBytesHighFirst(const uint16_t *words, uint8_t *bytes, int32_t count);
void WordsToBytesLowFirst(const uint16_t *words, uint8_t *bytes, int32_t count);
void BytesToWordsHighFirst(const uint8_t *bytes, uint16_t *words, int32_t count);
void BytesToWordsLowFirst(const uint8_t *bytes, uint16_t *words, int32_t count);
// Exchanges elements 0 and 1, 2 and 3, ...; an odd last element stays.
void SwapWordPairs(uint16_t *words, int32_t count);
void WordsToLowBytes(const uint16_t *words, uint8_t *bytes, int32_t count);
void BytesToWords(const uint8_t *bytes, uint16_t *words, int32_t count);
