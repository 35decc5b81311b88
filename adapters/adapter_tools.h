// Exports of the adapter library for tools (hmihost, hmisim) and tests,
// beside the seven adapter operations and AdapterWake (can/adapter.h).
#pragma once

#include "can/adapter.h"

extern "C" {
// This process's bus setting ("virtual", "udp:239.74.163.2:43113", ...); wins
// over HMICAN_BUS and canadapter.conf. Call it before the driver opens the
// adapter. 0, with the reason in AdapterLastError, for a setting no backend
// serves; null or "" withdraws it.
CANADAPTER_API uint32_t HMICAN_CALL AdapterSetBus(const char *setting);
// Why the last open, initialise, start or transmit failed, or what a start
// that succeeded had to tell (SocketCAN: the interface runs at another bit
// rate than the configuration's); "" when nothing has failed since the last
// successful open.
CANADAPTER_API const char *HMICAN_CALL AdapterLastError(void);
// Frames lost to a full receive queue and frames refused (not a CAN frame
// the driver may see) since the device was opened; answers 0 when closed.
CANADAPTER_API uint32_t HMICAN_CALL AdapterBusCounters(uint32_t *dropped, uint32_t *rejected);
}
