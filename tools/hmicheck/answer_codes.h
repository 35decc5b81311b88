// Negative answers as people read them: a CANopen SDO abort (its object and
// abort code) and a UDS negative response (its service and response code),
// named from the standards' tables where a definition looks like SDO or UDS.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/frame_def.h"

namespace hmicheck {

// "SDO abort 06020000 of object 6041:00: object does not exist in the object
// dictionary", "UDS negative response 31 to service 22: request out of
// range", or empty when def does not look like SDO or UDS or the frame is no
// negative answer. A definition looks like SDO when it answers on 581..5FF
// (standard) to a request on 601..67F of the same node, or its RespFail is
// 80; like UDS when it answers on 7E8..7EF, on 18DAxxxx, or its RespFail
// begins with 7F (after an ISO-TP length byte or not).
std::string NegativeAnswerText(const FrameDef *def, const uint8_t *data, int32_t len);

}  // namespace hmicheck
