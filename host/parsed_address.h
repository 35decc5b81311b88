// The host address parser's 64-byte output record. The driver provides it
// zero-filled and reads only the fields below.
#pragma once

#include <cstddef>
#include <cstdint>

struct ParsedAddress {
    uint8_t  Reserved0[2];
    uint8_t  Type;         // 2: type letter ('X', 'B', 'W', 'D')
    uint8_t  Reserved1[2];
    uint8_t  Station;      // 5: 0 and 255: no station named
    uint8_t  Bit;          // 6: bit of an X address; 255: none named
    uint8_t  Reserved2;
    uint32_t Address;      // 8: word address
    uint8_t  Reserved3[4];
    char     AreaName[8];  // 16: not terminated when it fills the 8 bytes
    uint8_t  Reserved4[40];
};

static_assert(sizeof(ParsedAddress) == 64);
static_assert(offsetof(ParsedAddress, Type) == 2);
static_assert(offsetof(ParsedAddress, Station) == 5);
static_assert(offsetof(ParsedAddress, Bit) == 6);
static_assert(offsetof(ParsedAddress, Address) == 8);
static_assert(offsetof(ParsedAddress, AreaName) == 16);
