// Why a start failed. The driver answers only 0, so the tool looks at the
// protocol directory itself, the way the driver chooses and reads its file.
#pragma once

#include <cstdint>
#include <string>

#include "tools/hmicheck/proto_source.h"

namespace hmicheck {

// One line naming the problem and what to do about it.
std::string DiagnoseStart(const std::string &protocolDir, int32_t openSet);

// The same for a file already read: "" when the driver loads definitions
// from it.
std::string DiagnoseSource(const ProtoSource &src, int32_t openSet);

}  // namespace hmicheck
