// Peer interface of the virtual CAN adapter: tests, the host tool and outside
// harnesses use it to be the devices on the in-process bus.
#pragma once

#include "can/adapter.h"

extern "C" {
// A new node on the bus: handle > 0, or 0.
CANADAPTER_API int      HMICAN_CALL VbusPeerOpen(void);
CANADAPTER_API void     HMICAN_CALL VbusPeerClose(int peer);
// 1: every other node receives it.
CANADAPTER_API int      HMICAN_CALL VbusPeerSend(int peer, const CanMsg *msg);
// 1: the next frame another node (the driver's channel included) put on the
// bus; 0 after waitMs without one.
CANADAPTER_API int      HMICAN_CALL VbusPeerRecv(int peer, CanMsg *msg, unsigned waitMs);
// kbit/s the channel was initialised with; 0 when the channel is not started.
CANADAPTER_API unsigned HMICAN_CALL VbusChannelBitrate(void);
// 0 closed, 1 open, 2 initialised, 3 started.
CANADAPTER_API int      HMICAN_CALL VbusChannelState(void);
// The next AdapterOpen (1), AdapterInit (2) or AdapterStart (3) fails;
// 0 withdraws every such request.
CANADAPTER_API void     HMICAN_CALL VbusFailNext(int operation);
// Frames lost because a node's receive queue (4096 frames) was full: node 0 is
// the driver's channel (since it was opened), otherwise a peer handle.
CANADAPTER_API unsigned HMICAN_CALL VbusDropped(int node);
}
