// How frames on the bus are written down: the candump log format that
// can-utils and python-can read, and a readable live view.
#pragma once

#include <cstdint>
#include <string>

#include "tools/hmihost/bus/can_frame_text.h"

namespace hmihost {

// Wall-clock time of a frame in microseconds since the epoch.
uint64_t WallClockMicros();

// "(1436509052.249713) can0 123#11223344"
std::string CandumpLine(uint64_t micros, const std::string &iface, const CanFrame &f);

// "   0.012  driver -> 601  [8] 40 00 20 00 00 00 00 00", time relative to the
// start of the session; fromDriver tells which side put the frame on the bus.
std::string LiveLine(uint64_t sinceStartMicros, bool fromDriver, const CanFrame &f);

// A candump interface name from the port name: lower case letters and digits
// only, "can0" when nothing is left.
std::string InterfaceName(const std::string &port);

}  // namespace hmihost
