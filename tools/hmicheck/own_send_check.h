// `--check` of the frames the driver sends on its own (Cycle, CycleOnChange,
// CycleCounter, SendAtStart) and of transfers that announce their size
// (MulAnnounceID, MulAnnounceSize, MulAnnouncePGN): what each combination
// makes the driver do. The values themselves are judged with the other
// attributes (attr_check).
#pragma once

#include <vector>

#include "tools/hmicheck/def_check.h"

namespace hmicheck {

void CheckOwnSends(const DefPlace &p, std::vector<CheckFinding> &out);
void CheckAnnounce(const DefPlace &p, std::vector<CheckFinding> &out);
// Whether the definition's transfers end at their announced size.
bool Announces(const FrameDef *def);

}  // namespace hmicheck
