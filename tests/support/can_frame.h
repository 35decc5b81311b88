// One adapter message for tests that play a device on the bus.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "can/can_msg.h"

// Data beyond 8 bytes is cut off; Len keeps the vector's size (at most 255).
inline CanMsg MakeCanMsg(uint32_t id, const std::vector<uint8_t> &data, bool ext = false, bool remote = false) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id;
    m.Extended = ext;
    m.Remote = remote;
    m.Len = uint8_t(data.size());
    if (!data.empty()) std::memcpy(m.Data, data.data(), data.size() < 8 ? data.size() : 8);
    return m;
}
