// State changes of a link, for the receive side and the link's own start
// and stop (not for requests, which only read the state).
#pragma once

#include "can/can_link.h"

// Under TableLock: State from `from` to `to`, waking whoever waits for the
// open. 1 when the state was `from`, else 0 and nothing changes.
int ChangeLinkState(CanLink *link, int32_t from, int32_t to);
