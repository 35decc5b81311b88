// One MulFrameSession per multi-frame definition, in file order: the
// start-up walk over the loaded list (the loader has sized the data lengths).
#pragma once

#include "can/can_link.h"

// Walks link->FrameList once. 1, or 0 when memory is short or an event cannot
// be created; the sessions made so far stay on link->MulSessions for
// ReleaseSessions.
int  PrepareDefinitions(CanLink *link);
void ReleaseSessions(CanLink *link);
