// Session accessors for the request path, and the delivery of a completed
// transfer. Session records are copied under the table lock. Completions are
// counted: a reader takes SessionDoneMark before it asks for a transfer and
// waits for a delivery after that mark, so concurrent readers of one
// definition never clear each other's completion.
#pragma once

#include "can/can_link.h"

MulFrameSession *FindSession(const FrameDef *def, CanLink *link);  // by No
// The session's delivery count now (0 when there is no session).
uint64_t SessionDoneMark(const FrameDef *def, CanLink *link);
// The same, for a reader about to send its request: counts the request in
// (Asked) in the same locked pass, so that a transfer begun before it is
// never delivered after the mark.
uint64_t SessionAskMark(const FrameDef *def, CanLink *link);
// Waits up to the definition's outTIME (-1: without limit) for a delivery
// after mark; 1 when one
// came (and, when dst is given, the session copied into it in the same
// locked pass, as CopySessionOut does); 0 on time-out, when the link stops
// or when there is no session.
int WaitSessionDone(const FrameDef *def, uint64_t mark, MulFrameSession *dst, CanLink *link);
// Counts the copy (ReadCount, ReadTick) and copies the session into dst.
int CopySessionOut(MulFrameSession *dst, const FrameDef *def, CanLink *link);
int IsSessionFresh(const FrameDef *def, CanLink *link);
// Stores a completed transfer, counts it and wakes the session's waiters.
int DeliverTransfer(const uint8_t *bytes, int32_t count, MulFrameSession *session, CanLink *link);
// The reassembly's delivery: as DeliverTransfer when the session has sent
// no request since the transfer began (its Asked still equals asked), else
// nothing stored and 0.
int DeliverCollected(const uint8_t *bytes, int32_t count, MulFrameSession *session, uint32_t asked,
                     CanLink *link);
