// The definition side of `--check`: each definition as the driver loaded it
// against how the driver sends, receives and looks addresses up, and how the
// definitions meet one another in the receive thread's identifier matching
// and in the address lookup of requests. Linear in the number of
// definitions (sorted maps, no pair-wise comparison).
#pragma once

#include <vector>

#include "protocol/frame_def.h"
#include "tools/hmicheck/proto_check.h"
#include "tools/hmicheck/xml_reader.h"

namespace hmicheck {

// A definition as the driver loaded it, and where the file wrote it.
struct DefPlace {
    const FrameDef *def = nullptr;
    int line = 0;          // the <Open> element
    int partLine = 0;      // the <PartInfo> that gave PartAddr, else line
    bool hasRespID = false;
    bool hasPartAddr = false;
    bool hasOutTime = false;
    bool hasCOBID = false;
    bool respIdWhole = false;  // RespID written as 8 hex digits, judged by its number
};

DefPlace PlaceOf(const XmlElement &open, const FrameDef *def);

// Findings of one <Open> element's children: a second <PartInfo>.
void CheckPartInfos(const XmlElement &open, std::vector<CheckFinding> &out);

void CheckDefinitions(const std::vector<DefPlace> &defs, std::vector<CheckFinding> &out);

// "CDATA:W100" or "CDATA:X12.3" for a unit address of the type.
std::string UnitText(const std::string &area, uint8_t type, uint64_t unit);

}  // namespace hmicheck
