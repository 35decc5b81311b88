// Announced sequence-numbered transfers, one per sender (see mul_announce.h).
#include "can/mul_announce.h"

#include <cstring>

#include "can/id_bytes.h"
#include "can/mul_assembly.h"
#include "can/mul_session.h"

struct AnnounceSlot {
    MulFrameSession *Session;  // none: the slot is idle
    uint32_t Sender;
    uint8_t  Seq;              // the number of the last frame taken
    int32_t  Expected;         // the announced size
    int32_t  Total;            // bytes so far
    uint32_t LastTick;         // of the last frame taken, for reuse
    uint8_t  Buf[MUL_IMAGE_BYTES];
};

struct AnnouncePool {
    AnnounceSlot Slots[ANNOUNCE_SLOTS];
};

namespace {

constexpr int32_t PGN_FIRST_BYTE = 6;  // 1-based: bytes 6 to 8, little endian

const FrameOptions *AttrsOf(const FrameDef *def) { return def ? def->Options : nullptr; }

// The identifier bits the definition's mask leaves free name the sender.
uint32_t SenderOf(const FrameDef *def, uint32_t id) { return id & ~RespMaskOf(def); }

// The transported PGN as written, most significant byte first (00FECA and
// FECA are the same PGN).
uint32_t PgnOf(const FrameOptions *a) {
    uint32_t pgn = 0;
    for (int32_t i = 0; i < a->MulAnnouncePGNLen && i < 3; ++i) pgn = pgn << 8 | a->MulAnnouncePGN[i];
    return pgn;
}

bool KindFits(const RecvFrame *f, const FrameDef *def) {
    return f->FrameType == FRAME_EXT_DATA && def->CANFramType == 1;
}

AnnounceSlot *SlotOf(AnnouncePool *pool, const MulFrameSession *s, uint32_t sender) {
    for (AnnounceSlot &slot : pool->Slots)
        if (slot.Session == s && slot.Sender == sender) return &slot;
    return nullptr;
}

// A free slot, else the one idle longest.
AnnounceSlot *FreeSlot(AnnouncePool *pool, uint32_t now) {
    AnnounceSlot *oldest = &pool->Slots[0];
    for (AnnounceSlot &slot : pool->Slots) {
        if (!slot.Session) return &slot;
        if (now - slot.LastTick > now - oldest->LastTick) oldest = &slot;
    }
    return oldest;
}

int Drop(AnnounceSlot *slot) {
    slot->Session = nullptr;
    slot->Total = 0;
    return 0;
}

}  // namespace

int DefAnnounces(const FrameDef *def) {
    const FrameOptions *a = AttrsOf(def);
    return a && a->MulAnnounceIDLen > 0 && def->MulFrameType == 1;
}

uint32_t AnnounceKey(const FrameDef *def) {
    const FrameOptions *a = AttrsOf(def);
    return a ? IdFromBytes(a->MulAnnounceID) : 0;
}

int MakeAnnouncePool(CanLink *link) {
    bool any = false;
    for (const FrameDef *def = link->FrameList; def && !any; def = def->Next) any = DefAnnounces(def);
    if (!any) return 1;
    link->Announced = static_cast<AnnouncePool *>(OsAlloc(sizeof(AnnouncePool)));
    return link->Announced != nullptr;
}

void FreeAnnouncePool(CanLink *link) {
    OsFree(link->Announced);
    link->Announced = nullptr;
}

void ResetAnnouncePool(CanLink *link) {
    if (!link || !link->Announced) return;
    for (AnnounceSlot &slot : link->Announced->Slots) Drop(&slot);
}

int AnnounceStart(const RecvFrame *f, MulFrameSession *s, CanLink *link) {
    if (!f || !s || !link || !link->Announced || !DefAnnounces(s->Def)) return 0;
    const FrameDef *def = s->Def;
    const FrameOptions *a = AttrsOf(def);
    const int32_t at = a->MulAnnounceSize;
    if (!KindFits(f, def) || at < 1 || at + 1 > f->Len) return 0;
    if (a->MulAnnouncePGNLen > 0) {
        if (f->Len < PGN_FIRST_BYTE + 2) return 0;
        const uint8_t *p = f->Data + PGN_FIRST_BYTE - 1;
        if ((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) != PgnOf(a)) return 0;
    }
    const uint32_t sender = SenderOf(def, f->Id);
    AnnounceSlot *slot = SlotOf(link->Announced, s, sender);
    const int32_t size = int32_t(f->Data[at - 1]) | int32_t(f->Data[at]) << 8;
    if (size <= 0 || size > MUL_MAX_BYTES) return slot ? Drop(slot) : 0;
    const uint32_t now = OsTickCount();
    if (!slot) slot = FreeSlot(link->Announced, now);
    slot->Session = s;
    slot->Sender = sender;
    slot->Seq = 0;
    slot->Expected = size;
    slot->Total = 0;
    slot->LastTick = now;
    return 1;
}

int AnnounceAssemble(const RecvFrame *f, MulFrameSession *s, MulFrameSession **delivered,
                     CanLink *link) {
    if (!f || !s || !delivered || !link || !link->Announced || !DefAnnounces(s->Def)) return 0;
    AnnounceSlot *slot = SlotOf(link->Announced, s, SenderOf(s->Def, f->Id));
    if (!slot) return 0;
    // A frame out of its place leaves a hole in the transfer: it is dropped.
    if (!KindFits(f, s->Def) || f->Len < 2 || f->Data[0] != uint8_t(slot->Seq + 1)) return Drop(slot);
    int32_t take = f->Len - 1;
    if (take > slot->Expected - slot->Total) take = slot->Expected - slot->Total;
    std::memcpy(slot->Buf + slot->Total, f->Data + 1, size_t(take));
    slot->Total += take;
    slot->Seq = f->Data[0];
    slot->LastTick = OsTickCount();
    if (slot->Total == slot->Expected) {
        DeliverTransfer(slot->Buf, slot->Total, s, link);
        *delivered = s;
        Drop(slot);
    }
    return 1;
}
