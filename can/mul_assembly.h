// The two reassemblies of multi-frame transfers. Each keeps one transfer at a
// time for the whole driver, shared by every session of its kind; only the
// receive thread calls them.
#pragma once

#include "can/can_link.h"

constexpr int32_t MUL_MAX_BYTES = 1785;

// 1 when the frame was taken into a transfer, else 0 (and the transfer being
// collected is abandoned). *delivered (cleared by the caller) becomes the
// session that received a completed transfer through this frame.
int HeadAssemble(const RecvFrame *frame, MulFrameSession *session, MulFrameSession **delivered,
                 CanLink *link);
int SeqAssemble(const RecvFrame *frame, MulFrameSession *session, MulFrameSession **delivered,
                CanLink *link);
// Both reassemblies back to idle (at the start of each receive thread).
void ResetAssembly(void);
