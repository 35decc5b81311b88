// The adapter library's 24-byte message record. Multi-byte fields are
// little-endian; the driver clears all 24 bytes before filling one to send.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define HMICAN_CALL __stdcall
#else
#define HMICAN_CALL
#endif

struct CanMsg {
    uint32_t Id;
    uint32_t Reserved0;
    uint8_t  Reserved1;
    uint8_t  Reserved2;
    uint8_t  Remote;    // 1 remote frame; on reception any non-zero value counts
    uint8_t  Extended;  // 1 extended (29-bit) identifier; likewise
    uint8_t  Len;
    uint8_t  Data[8];
    uint8_t  Reserved3[3];
};

static_assert(sizeof(CanMsg) == 24, "CanMsg is 24 bytes");
static_assert(offsetof(CanMsg, Id) == 0);
static_assert(offsetof(CanMsg, Remote) == 10);
static_assert(offsetof(CanMsg, Extended) == 11);
static_assert(offsetof(CanMsg, Len) == 12);
static_assert(offsetof(CanMsg, Data) == 13);
