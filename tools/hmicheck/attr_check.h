// The attribute side of `--check`: each attribute of an <Open> or <PartInfo>
// element against what the driver's loader will make of it. Which attribute
// an element has and how its value is stored come from the loader's own
// tables (LoaderFieldRule), so the check cannot drift from the driver.
#pragma once

#include <vector>

#include "tools/hmicheck/proto_check.h"
#include "tools/hmicheck/xml_reader.h"

namespace hmicheck {

// Findings for the attributes of one <Open> or <PartInfo> element.
void CheckAttributes(const XmlElement &element, std::vector<CheckFinding> &out);

// The attribute the driver keeps for name on e, or none.
const XmlAttribute *KeptAttr(const XmlElement &e, const char *name);

}  // namespace hmicheck
