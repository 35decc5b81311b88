// The plain address lookup: the definitions walked in list order from
// *cursor, each PartAddr converted on the spot. The driver answers through
// its start-up index; this walk is what the index must agree with, and the
// baseline of the lookup benchmark. Same contract as FindPartDef.
#pragma once

#include "request/areas.h"

int WalkPartDefs(FrameDef **cursor, DataStep *step, int32_t direction);
