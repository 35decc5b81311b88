// Peer interface of the virtual CAN adapter: tests, the host tool and outside
// harnesses use it to be the devices on the in-process bus.
//
// How the bus behaves:
// - The driver's channel is device type 2, index 0, channel 0; any other
//   address fails. Open works only on a closed device (one owner at a time);
//   initialise on an open or initialised channel; start on an initialised
//   one (again on a started one: no change); reset takes a started channel
//   back to initialised; close works from any state but closed. Reset and
//   close empty the channel's queue and release its waiting receiver, which
//   then answers below 0.
// - A frame the driver transmits reaches every peer; a frame a peer sends
//   reaches the started channel and every other peer; nobody hears itself.
//   Frames of more than 8 data bytes are refused. One lock orders the bus,
//   so every node receives the others' frames in the order they were sent.
// - Each node queues up to 4096 frames; beyond that the newest is dropped
//   and counted (VbusDropped).
// - Peer handles are never handed out twice in a process; a receiver waiting
//   on a peer that is closed answers 0.
// - AdapterReceive with a negative wait waits without limit, as does
//   VbusPeerRecv with 0xFFFFFFFF.
// - AdapterWake on the channel's address ends a waiting AdapterReceive with 0
//   frames, or, when none waits, makes the next one answer 0 at once (queued
//   frames stay for the call after). Opening the device takes the flag down.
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
// The first names of AdapterChannelState and AdapterFailNext (adapter_tools.h),
// which serve every backend: 0 closed, 1 open, 2 initialised, 3 started; the
// next open (1), initialise (2) or start (3) fails, or the next transmit (4)
// refuses its frames; 0 withdraws them.
CANADAPTER_API int      HMICAN_CALL VbusChannelState(void);
CANADAPTER_API void     HMICAN_CALL VbusFailNext(int operation);
// Frames lost because a node's receive queue (4096 frames) was full: node 0 is
// the driver's channel (since it was opened), otherwise a peer handle.
CANADAPTER_API unsigned HMICAN_CALL VbusDropped(int node);
}
