// The `--check` side of the optional Open attributes (RespMask, RespMatch,
// RespMatchMask, RespEcho, RespFail, RespFailMask, AckWait, RxTimeout,
// ShareData): combinations that the driver ignores or that defeat
// themselves (a negative answer that the echo never lets through), judged on
// the definitions as the driver loaded them, and write
// definitions of one frame that overwrite each other's fields.
#pragma once

#include <vector>

#include "tools/hmicheck/def_check.h"

namespace hmicheck {

void CheckOptions(const DefPlace &p, std::vector<CheckFinding> &out);
// Two single-frame write definitions of one frame (COBID and frame type)
// whose templates agree outside their parts, i.e. signals of one frame, each
// keep their own template unless both share it; definitions that share one
// whose parts write the same bits, or whose Data the template overrides.
void CheckSharedFrames(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out);

}  // namespace hmicheck
