// The definition side of `--check`: how the loaded definitions meet one
// another in the receive thread's identifier matching and in the address
// lookup of requests.
#pragma once

#include <vector>

#include "protocol/frame_def.h"
#include "tools/hmihost/proto_check.h"
#include "tools/hmihost/proto_scan.h"

namespace hmihost {

// A definition as the driver loaded it, and where the file wrote it.
struct DefPlace {
    const FrameDef *def = nullptr;
    int line = 0;          // the <Open> element
    int partLine = 0;      // the <PartInfo> that gave PartAddr, else line
    bool hasRespID = false;
    bool hasPartAddr = false;
    bool hasOutTime = false;
};

DefPlace PlaceOf(const ScanNode &open, const FrameDef *def);

void CheckDefinitions(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out);

}  // namespace hmihost
