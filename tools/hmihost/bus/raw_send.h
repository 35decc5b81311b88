// `send ID#DATA` from the host's side: the frame is composed in the driver's
// status areas and sent by the driver itself, exactly as a panel program
// does, so it goes out on whatever bus the driver uses and the trace shows it
// as the driver's. The session gives the status areas back what they held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hmihost/bus/can_frame_text.h"

namespace hmihost {

struct AreaWrite {
    std::string address;
    std::vector<uint16_t> words;
};

// Identifier bytes (CSID:W0 the least significant), data bytes, length, the
// remote and extended flags, and last SFLAG:W0 1, which sends.
std::vector<AreaWrite> StatusAreaWrites(const CanFrame &f);

// The driver sends every remote frame with length 0, whatever CSLEN holds:
// for `ID#Rn` with n > 0 the line that says so, otherwise empty.
std::string RemoteLengthNote(const CanFrame &f);

}  // namespace hmihost
