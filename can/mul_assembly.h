// The two reassemblies of multi-frame transfers. Each keeps one transfer at a
// time for its link, shared by every session of its kind; only the receive
// side (the thread, or a caller of CanLinkDispatch) calls them.
#pragma once

#include "can/can_link.h"

// The definitions' multi-frame limit: no transfer holds more.
constexpr int32_t MUL_MAX_BYTES = MUL_FIELD_BYTES;

// Asked: the Target's request count when the transfer began.
struct HeadAssembly {
    int32_t Active;
    MulFrameSession *Target;
    uint32_t Asked;
    int32_t Total;
    uint8_t Buf[MUL_IMAGE_BYTES];
};

struct SeqAssembly {
    uint8_t Active;
    uint8_t Seq;
    int32_t Total;
    MulFrameSession *Target;
    uint32_t Asked;
    uint8_t Buf[MUL_IMAGE_BYTES];
};

// A link's reassembly state, off the receive thread's stack.
struct MulAssembly {
    HeadAssembly Head;  // MulFrameType 2
    SeqAssembly  Seq;   // MulFrameType 1
};

// 1 when the frame was taken into a transfer, else 0 (and the transfer being
// collected is abandoned). A transfer being collected for a session that has
// sent a request since it began is dropped first, so the frame is judged as
// the start of a fresh one. With MulFrameType 1 a frame that does not carry
// the next sequence number abandons the transfer: one with a gap is never
// delivered. *delivered (cleared by the caller) becomes the
// session that received a completed transfer through this frame.
int HeadAssemble(const RecvFrame *frame, MulFrameSession *session, MulFrameSession **delivered,
                 CanLink *link);
int SeqAssemble(const RecvFrame *frame, MulFrameSession *session, MulFrameSession **delivered,
                CanLink *link);
// Both reassemblies of the link back to idle.
void ResetAssembly(CanLink *link);
