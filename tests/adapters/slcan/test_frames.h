// Frames for the slcan tests: built from their parts, written as slcan
// lines, compared as the bus sees them (a remote frame's data bytes do not
// exist).
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "adapters/slcan/slcan_codec.h"

inline CanMsg Frame(uint32_t id, bool ext, bool remote, const std::vector<uint8_t> &data) {
    CanMsg m{};
    m.Id = id;
    m.Extended = ext;
    m.Remote = remote;
    m.Len = static_cast<uint8_t>(data.size());
    for (size_t i = 0; i < data.size() && i < 8; i++)
        if (!remote) m.Data[i] = data[i];
    return m;
}

// The line without its CR; "" for what cannot be a frame.
inline std::string Line(const CanMsg &m) {
    char text[SLCAN_FRAME_TEXT];
    const size_t n = SlcanEncodeFrame(&m, text);
    return n ? std::string(text, n - 1) : std::string();
}

inline bool Same(const CanMsg &a, const CanMsg &b) {
    return a.Id == b.Id && !a.Extended == !b.Extended && !a.Remote == !b.Remote && a.Len == b.Len &&
           (a.Remote || std::memcmp(a.Data, b.Data, a.Len) == 0);
}
