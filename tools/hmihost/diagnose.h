// Why a start failed. The driver answers only 0, so the tool looks at the
// protocol directory itself, the way the driver chooses and reads its file.
#pragma once

#include <cstdint>
#include <string>

namespace hmihost {

// One line naming the problem and what to do about it.
std::string DiagnoseStart(const std::string &protocolDir, int32_t openSet);

}  // namespace hmihost
