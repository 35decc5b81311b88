// Reassembly of multi-frame transfers: by header and total length
// (MulFrameType 2), and by sequence number (MulFrameType 1).
#include "can/mul_assembly.h"

#include <cstring>

#include "can/mul_session.h"

namespace {

int RejectHead(HeadAssembly &head) {
    head.Active = 0;
    head.Total = 0;
    head.Target = nullptr;
    return 0;
}

int RejectSeq(SeqAssembly &seq) {
    seq.Active = 0;
    seq.Seq = 0;
    seq.Total = 0;
    seq.Target = nullptr;
    return 0;
}

int32_t HeadLen(const FrameDef *def) {
    int32_t h = def->MulDataHeadLen;
    return h < 0 ? 0 : (h > MUL_MAX_BYTES ? MUL_MAX_BYTES : h);
}

// A completed transfer goes to the session it was collected for, unless
// that session sent a request after the transfer began.
void Deliver(const uint8_t *buf, int32_t total, MulFrameSession *target, uint32_t asked,
             MulFrameSession **delivered, CanLink *link) {
    if (DeliverCollected(buf, total, target, asked, link)) *delivered = target;
}

// The transfer being collected began before its session's latest request.
bool Outdated(const MulFrameSession *target, uint32_t asked) {
    return target && target->Asked.load() != asked;
}

int HeadFirst(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered, CanLink *link) {
    HeadAssembly &head = link->Assembly->Head;
    const FrameDef *d = s->Def;
    int32_t h = HeadLen(d);
    if (h > 8) h = 8;
    // The frame's 8 bytes as they stand: bytes beyond Len are 0.
    if (std::memcmp(f->Data, d->MulDataHead, size_t(h)) != 0) return RejectHead(head);
    head.Target = s;
    head.Asked = s->Asked.load();
    std::memcpy(head.Buf, f->Data, f->Len);
    head.Total = f->Len;
    head.Active = 1;
    if (head.Total == d->MulDataLen) {
        Deliver(head.Buf, head.Total, s, head.Asked, delivered, link);
        RejectHead(head);
    }
    return 1;
}

int HeadNext(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered, CanLink *link) {
    HeadAssembly &head = link->Assembly->Head;
    const FrameDef *d = s->Def;
    if (f->Len == 0 || head.Total + f->Len > MUL_MAX_BYTES || s != head.Target) return RejectHead(head);
    std::memcpy(head.Buf + head.Total, f->Data, f->Len);
    int32_t before = head.Total;
    head.Total += f->Len;
    int32_t h = HeadLen(d);
    if (before < h) {
        // Headers longer than one frame are checked once more bytes arrive,
        // over their full length.
        int32_t n = head.Total < h ? head.Total : h;
        if (std::memcmp(head.Buf, d->MulDataHead, size_t(n)) != 0) return RejectHead(head);
    }
    if (head.Total > d->MulDataLen) return RejectHead(head);
    if (head.Total == d->MulDataLen) {
        Deliver(head.Buf, head.Total, s, head.Asked, delivered, link);
        RejectHead(head);
    }
    return 1;
}

void SeqStart(SeqAssembly &seq, const RecvFrame *f, MulFrameSession *s) {
    seq.Seq = 1;
    std::memcpy(seq.Buf, f->Data + 1, size_t(f->Len - 1));
    seq.Total = f->Len - 1;
    seq.Target = s;
    seq.Asked = s->Asked.load();
    seq.Active = 1;
}

void SeqAppend(SeqAssembly &seq, const RecvFrame *f) {
    std::memcpy(seq.Buf + seq.Total, f->Data + 1, size_t(f->Len - 1));
    seq.Total += f->Len - 1;
}

}  // namespace

void ResetAssembly(CanLink *link) {
    if (!link || !link->Assembly) return;
    RejectHead(link->Assembly->Head);
    RejectSeq(link->Assembly->Seq);
}

int HeadAssemble(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered,
                 CanLink *link) {
    if (!link || !link->Assembly) return 0;
    HeadAssembly &head = link->Assembly->Head;
    if (!f || !s || !s->Def || !delivered) return RejectHead(head);
    const FrameDef *d = s->Def;
    bool kindOk = (f->FrameType == FRAME_STD_DATA && d->CANFramType == 0) ||
                  (f->FrameType == FRAME_EXT_DATA && d->CANFramType == 1);
    if (!kindOk || f->Len > 8) return RejectHead(head);
    if (head.Active && Outdated(head.Target, head.Asked)) RejectHead(head);
    return head.Active ? HeadNext(f, s, delivered, link) : HeadFirst(f, s, delivered, link);
}

int SeqAssemble(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered,
                CanLink *link) {
    if (!link || !link->Assembly) return 0;
    SeqAssembly &seq = link->Assembly->Seq;
    if (!f || !s || !s->Def || !delivered) return RejectSeq(seq);
    if (f->FrameType != FRAME_EXT_DATA || s->Def->CANFramType != 1 || f->Len < 2 || f->Len > 8)
        return RejectSeq(seq);
    uint8_t seqByte = f->Data[0];
    if (seq.Active && Outdated(seq.Target, seq.Asked)) RejectSeq(seq);
    if (!seq.Active) {
        if (seqByte != 1) return RejectSeq(seq);
        SeqStart(seq, f, s);
        return 1;
    }
    seq.Seq = uint8_t(seq.Seq + 1);
    if (seqByte == 1) {
        // The next transfer's first frame closes the one being collected,
        // which goes to its own session only.
        Deliver(seq.Buf, seq.Total, seq.Target, seq.Asked, delivered, link);
        SeqStart(seq, f, s);
        return 1;
    }
    if (s != seq.Target || seq.Total + f->Len - 1 > MUL_MAX_BYTES) return RejectSeq(seq);
    // A frame lost in between leaves a gap in the numbers: the transfer
    // would arrive with a hole, so it is dropped.
    if (seqByte != seq.Seq) return RejectSeq(seq);
    SeqAppend(seq, f);
    if (f->Len < 8) {
        Deliver(seq.Buf, seq.Total, seq.Target, seq.Asked, delivered, link);
        RejectSeq(seq);
    }
    return 1;
}
