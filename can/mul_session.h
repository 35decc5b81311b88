// Session accessors for the request path, and the delivery of a completed
// transfer. Session records are copied under the table lock.
#pragma once

#include "can/can_link.h"

MulFrameSession *FindSession(const FrameDef *def, CanLink *link);  // by No
int SetSessionDone(const FrameDef *def, int flag, CanLink *link);
int CopySessionOut(MulFrameSession *dst, const FrameDef *def, CanLink *link);
int WaitSessionDone(const FrameDef *def, CanLink *link);
int IsSessionFresh(const FrameDef *def, CanLink *link);
int DeliverTransfer(const uint8_t *bytes, int32_t count, MulFrameSession *session, CanLink *link);
