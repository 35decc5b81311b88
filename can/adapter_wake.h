// The adapter library's optional entries, found at run time in the
// canadapter module the driver is linked against. An adapter library without
// them still serves: without the wake a stop waits for the receive call's
// own time-out; without the listen every frame arrives, as before.
#pragma once

#include "can/adapter.h"

// AdapterWake of the loaded canadapter module, or null when it has none.
AdapterWakeFn FindAdapterWake(void);

// AdapterListen of the loaded canadapter module, or null when it has none.
AdapterListenFn FindAdapterListen(void);

struct IdIndex;
// Tells the adapter which identifiers the index serves, so that it drops
// the others before they fill its queue. Nothing happens without
// AdapterListen, or when memory is short (every frame then still arrives).
void ListenToIndex(const IdIndex *index);
