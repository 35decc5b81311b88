// Which frames the live trace shows, in candump's filter syntax:
// "181:7FF,601:7FF" shows the frames whose identifier matches one of the
// filters under its mask; "181~7FF" shows those that do not match. An 8-digit
// identifier stands for an extended one. A mask may also take candump's flag
// bits: 80000000 the extended flag, 40000000 the remote flag.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hmihost/bus/can_frame_text.h"

namespace hmihost {

struct FrameFilter {
    uint32_t id = 0;    // with the flag bits of its kind
    uint32_t mask = 0;
    bool invert = false;
};

// A comma-separated list; false with err naming the piece that is wrong.
bool ParseFilters(std::string_view list, std::vector<FrameFilter> &out, std::string &err);

// "181:7FF,18DA10F1~1FFFFFFF": the filters in the form they are given.
std::string FormatFilters(const std::vector<FrameFilter> &filters);

// What the live view shows under the filters, in words: "every frame",
// "the frames that match 181:7FF", "every frame but those that match 181:7FF".
std::string FiltersText(const std::vector<FrameFilter> &filters);

// As candump: a frame passes when any filter passes it; no filters pass all.
bool FiltersPass(const std::vector<FrameFilter> &filters, const CanFrame &f);

}  // namespace hmihost
