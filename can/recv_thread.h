// The receive side of the link: the thread body, the device's opening and
// the lamps it keeps. CanLinkDispatch (can_link.h) is its per-frame step.
#pragma once

#include "can/can_link.h"
#include "can/recv_table.h"

// The receive thread body; the argument is the CanLink (CanLinkStart starts
// it). Opens the adapter, moves the link from OPENING to OPEN (or FAILED),
// dispatches one frame per pass until StopFlag is raised, closes the adapter
// and sets ThreadEnd on every way out.
void RecvThread(void *link);
int  CanDeviceOpen(const CanLink *link);
int  IdBytesEqual(const uint8_t *idBytes, uint32_t id);
void UpdateLamp(CanLink *link, const FrameDef *def, int outcome);
