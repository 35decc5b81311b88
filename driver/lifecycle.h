// Start and stop of the one driver instance: creation and release of what
// lives while the driver runs.
#pragma once

#include "driver/driver_state.h"

// Releases, each only if it exists, what a start created on this context:
// the request state, the link (its receive thread ended first), the frame
// definitions (FrameList := the host's own value) and the context
// (Context := none). No request may be inside.
void ReleaseInstance(PlcDevice *device, DriverContext *ctx);
