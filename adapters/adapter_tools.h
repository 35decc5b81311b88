// Exports of the adapter library for tools (hmihost, hmisim) and tests,
// beside the seven adapter operations and AdapterWake (can/adapter.h).
#pragma once

#include "can/adapter.h"

typedef void(HMICAN_CALL *AdapterTapFn)(void *context, const CanMsg *msg, uint32_t fromDriver);
struct AdapterNode;

extern "C" {
// This process's bus setting ("virtual", "udp:239.74.163.2:43113", ...); wins
// over HMICAN_BUS and canadapter.conf. Call it before the driver opens the
// adapter. 0, with the reason in AdapterLastError, for a setting no backend
// serves; null or "" withdraws it.
CANADAPTER_API uint32_t HMICAN_CALL AdapterSetBus(const char *setting);
// The setting an open would use now (cut to cap bytes); 0 with the reason
// when it cannot be read.
CANADAPTER_API uint32_t HMICAN_CALL AdapterBusSetting(char *setting, uint32_t cap);
// Why the last open, initialise, start or transmit failed, or what a start
// that succeeded had to tell (SocketCAN: the interface runs at another bit
// rate than the configuration's); "" when nothing has failed since the last
// successful open.
CANADAPTER_API const char *HMICAN_CALL AdapterLastError(void);
// A tool that traces the whole bus: while on is 1 the driver's channel takes
// every identifier, not only those the driver listens to (AdapterListen);
// the driver still acts only on its own. 0 brings its filter back.
CANADAPTER_API void HMICAN_CALL AdapterHearAll(uint32_t on);
// The driver's channel on any backend: 0 closed, 1 open, 2 initialised,
// 3 started. (VbusChannelState is the same, under its first name.)
CANADAPTER_API int HMICAN_CALL AdapterChannelState(void);
// The next AdapterOpen (1), AdapterInit (2) or AdapterStart (3) fails, or
// the next AdapterTransmit (4) refuses its frames, on any backend; 0
// withdraws every such request. (VbusFailNext likewise.)
CANADAPTER_API void HMICAN_CALL AdapterFailNext(int operation);
// Frames lost to a full receive queue and frames refused (not a CAN frame
// the driver may see) since the device was opened; answers 0 when closed.
CANADAPTER_API uint32_t HMICAN_CALL AdapterBusCounters(uint32_t *dropped, uint32_t *rejected);
// Every frame the driver's channel sends (fromDriver 1) and receives (0), on
// any backend, for a tool's trace; called on the driver's threads. Null ends it.
CANADAPTER_API void HMICAN_CALL AdapterSetTap(AdapterTapFn tap, void *context);

// A node of the tool's own on a bus, beside the driver's channel (the
// simulated devices of hmihost --sim, and hmisim). Each backend takes it as
// its transport allows: the virtual bus as a peer of its own, UDP and
// SocketCAN with a socket of their own; slcan only where no other host holds
// the adapter (not this process's channel, not another program), since an
// slcan adapter has one host. Null, with the reason in AdapterLastError,
// when the setting cannot be served. AdapterNodeOpenAt starts the node at
// kbit kbit/s, for a transport whose node sets the bus's rate (slcan);
// AdapterNodeOpen at 0, the rate the bus already has.
CANADAPTER_API AdapterNode *HMICAN_CALL AdapterNodeOpenAt(const char *setting, uint32_t kbit);
CANADAPTER_API AdapterNode *HMICAN_CALL AdapterNodeOpen(const char *setting);
CANADAPTER_API void HMICAN_CALL AdapterNodeClose(AdapterNode *node);
// 1 sent (Len <= 8), 0 not.
CANADAPTER_API uint32_t HMICAN_CALL AdapterNodeSend(AdapterNode *node, const CanMsg *msg);
// 1 the next frame from another node within waitMs, 0 none, -1 the bus failed.
CANADAPTER_API int32_t HMICAN_CALL AdapterNodeRecv(AdapterNode *node, CanMsg *msg, uint32_t waitMs);
}
