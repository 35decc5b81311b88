// What the check's rules share to word their findings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/hmicheck/proto_check.h"

namespace hmicheck {

// The data bytes of one classic CAN frame.
inline constexpr int32_t kFrameBytes = 8;

inline void Add(std::vector<CheckFinding> &out, int line, const std::string &text) { out.push_back({line, text}); }

// An identifier as findings print it: 0x and eight hex digits.
inline std::string Hex(uint32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "0x%08X", v);
    return s;
}

}  // namespace hmicheck
