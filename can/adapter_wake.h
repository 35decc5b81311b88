// The adapter library's optional wake, found at run time in the canadapter
// module the driver is linked against. An adapter library without it still
// serves; a stop then waits for the receive call's own time-out.
#pragma once

#include "can/adapter.h"

// AdapterWake of the loaded canadapter module, or null when it has none.
AdapterWakeFn FindAdapterWake(void);
