// Byte order and bit-field codec between host words and frame bytes. Every
// operation answers 1.
#pragma once

#include <cstdint>

int ReverseBytes(uint8_t *bytes, int32_t n);
int EncodeWords(const uint16_t *words, uint8_t *dst, int32_t count, uint32_t byteOrder);
int DecodeWords(const uint8_t *src, uint16_t *dst, int32_t count, uint32_t byteOrder);
int PackBits(const uint16_t *bits, uint8_t *dst, int32_t count, int32_t startBit);
int UnpackBits(const uint16_t *src, uint16_t *bits, int32_t count, int32_t startBit);
