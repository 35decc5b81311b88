// The attribute side of `--check`: each attribute of an <Open> or <PartInfo>
// element against what the driver's loader will make of it.
#pragma once

#include <vector>

#include "tools/hmihost/proto_check.h"
#include "tools/hmihost/proto_scan.h"

namespace hmihost {

// Findings for the attributes of one <Open> or <PartInfo> element.
void CheckAttributes(const ScanNode &element, std::vector<CheckFinding> &out);

}  // namespace hmihost
