// Start and stop of the one driver instance: creation and release of what
// lives while the driver runs.
#pragma once

#include "driver/driver_state.h"

// Releases, each only if it exists, what a start created on this context:
// the request state, the link's table, index and lock, the sessions, the
// control and lamp bytes, the frame definitions (FrameList := the host's own
// value), the context (Context := none) and the thread-end event. The
// receive thread must have ended or never started.
void ReleaseInstance(PlcDevice *device, DriverContext *ctx);
