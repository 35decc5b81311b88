// Reassembly of multi-frame transfers: by header and total length
// (MulFrameType 2), and by sequence number (MulFrameType 1).
#include "can/mul_assembly.h"

#include <cstring>

#include "can/mul_session.h"

namespace {

struct HeadAssembly {
    int32_t Active;
    MulFrameSession *Target;
    int32_t Total;
    uint8_t Buf[MUL_IMAGE_BYTES];
};

struct SeqAssembly {
    uint8_t Active;
    uint8_t Seq;
    int32_t Total;
    MulFrameSession *Target;
    uint8_t Buf[MUL_IMAGE_BYTES];
};

// Module-wide and off the receive thread's stack.
HeadAssembly g_head;
SeqAssembly g_seq;

int RejectHead() {
    g_head.Active = 0;
    g_head.Total = 0;
    g_head.Target = nullptr;
    return 0;
}

int RejectSeq() {
    g_seq.Active = 0;
    g_seq.Seq = 0;
    g_seq.Total = 0;
    g_seq.Target = nullptr;
    return 0;
}

int32_t HeadLen(const FrameDef *def) {
    int32_t h = def->MulDataHeadLen;
    return h < 0 ? 0 : (h > MUL_MAX_BYTES ? MUL_MAX_BYTES : h);
}

// A completed transfer goes to the session it was collected for.
void Deliver(const uint8_t *buf, int32_t total, MulFrameSession *target,
             MulFrameSession **delivered, CanLink *link) {
    DeliverTransfer(buf, total, target, link);
    *delivered = target;
}

int HeadFirst(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered, CanLink *link) {
    const FrameDef *d = s->Def;
    int32_t h = HeadLen(d);
    if (h > 8) h = 8;
    // The frame's 8 bytes as they stand: bytes beyond Len are 0.
    if (std::memcmp(f->Data, d->MulDataHead, size_t(h)) != 0) return RejectHead();
    g_head.Target = s;
    std::memcpy(g_head.Buf, f->Data, f->Len);
    g_head.Total = f->Len;
    g_head.Active = 1;
    if (g_head.Total == d->MulDataLen) {
        Deliver(g_head.Buf, g_head.Total, s, delivered, link);
        RejectHead();
    }
    return 1;
}

int HeadNext(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered, CanLink *link) {
    const FrameDef *d = s->Def;
    if (f->Len == 0 || g_head.Total + f->Len > MUL_MAX_BYTES || s != g_head.Target) return RejectHead();
    std::memcpy(g_head.Buf + g_head.Total, f->Data, f->Len);
    int32_t before = g_head.Total;
    g_head.Total += f->Len;
    int32_t h = HeadLen(d);
    if (before < h) {
        // Headers longer than one frame are checked once more bytes arrive,
        // over their full length.
        int32_t n = g_head.Total < h ? g_head.Total : h;
        if (std::memcmp(g_head.Buf, d->MulDataHead, size_t(n)) != 0) return RejectHead();
    }
    if (g_head.Total > d->MulDataLen) return RejectHead();
    if (g_head.Total == d->MulDataLen) {
        Deliver(g_head.Buf, g_head.Total, s, delivered, link);
        RejectHead();
    }
    return 1;
}

void SeqStart(const RecvFrame *f, MulFrameSession *s) {
    g_seq.Seq = 1;
    std::memcpy(g_seq.Buf, f->Data + 1, size_t(f->Len - 1));
    g_seq.Total = f->Len - 1;
    g_seq.Target = s;
    g_seq.Active = 1;
}

void SeqAppend(const RecvFrame *f) {
    std::memcpy(g_seq.Buf + g_seq.Total, f->Data + 1, size_t(f->Len - 1));
    g_seq.Total += f->Len - 1;
}

}  // namespace

void ResetAssembly(void) {
    RejectHead();
    RejectSeq();
}

int HeadAssemble(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered,
                 CanLink *link) {
    if (!f || !s || !s->Def || !delivered) return RejectHead();
    const FrameDef *d = s->Def;
    bool kindOk = (f->FrameType == FRAMETF_0 && d->CANFramType == 0) ||
                  (f->FrameType == FRAMETF_2 && d->CANFramType == 1);
    if (!kindOk || f->Len > 8) return RejectHead();
    return g_head.Active ? HeadNext(f, s, delivered, link) : HeadFirst(f, s, delivered, link);
}

int SeqAssemble(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered,
                CanLink *link) {
    if (!f || !s || !s->Def || !delivered) return RejectSeq();
    if (f->FrameType != FRAMETF_2 || s->Def->CANFramType != 1 || f->Len < 2 || f->Len > 8)
        return RejectSeq();
    uint8_t seqByte = f->Data[0];
    if (!g_seq.Active) {
        if (seqByte != 1) return RejectSeq();
        SeqStart(f, s);
        return 1;
    }
    g_seq.Seq = uint8_t(g_seq.Seq + 1);
    if (seqByte == 1) {
        // The next transfer's first frame closes the one being collected,
        // which goes to its own session only.
        Deliver(g_seq.Buf, g_seq.Total, g_seq.Target, delivered, link);
        SeqStart(f, s);
        return 1;
    }
    if (s != g_seq.Target || g_seq.Total + f->Len - 1 > MUL_MAX_BYTES) return RejectSeq();
    SeqAppend(f);
    if (f->Len < 8 && seqByte == g_seq.Seq) {
        Deliver(g_seq.Buf, g_seq.Total, g_seq.Target, delivered, link);
        RejectSeq();
    }
    return 1;
}
