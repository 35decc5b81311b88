// The driver's channel as the adapter operations keep it, whichever backend
// carries it; the virtual bus's peer interface reports it to tests and tools.
#pragma once

#include "adapters/bus_backend.h"

enum ChannelState { CHANNEL_CLOSED = 0, CHANNEL_OPEN = 1, CHANNEL_INITIALISED = 2, CHANNEL_STARTED = 3 };

int  ChannelStateNow(void);
// The next open (1), initialise (2) or start (3) fails; 0 withdraws them all.
void ChannelFailNext(int operation);
// Makes why the text of AdapterLastError.
void ChannelNoteFailure(const BusError &why);
