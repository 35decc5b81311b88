// Identifiers travel in frame definitions and TxFrame records as 4 bytes,
// most significant first; the adapter and the table carry them as numbers.
#pragma once

#include <cstdint>

inline uint32_t IdFromBytes(const uint8_t *b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
