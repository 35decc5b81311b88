/*
 * Reports option combinations that change, or cancel, what the driver sends on its own and how it
 * takes announced multi-frame transfers. CheckOwnSends takes the effective cycle from
 * DefCyclePlan, so its findings follow the plan and not just the attributes. CheckAnnounce goes
 * from missing prerequisites to details and returns as soon as the rest no longer applies. Both do
 * nothing for a definition without Options.
 */
#include "tools/hmicheck/own_send_check.h"

#include <string>

#include "can/cycle_timer.h"
#include "can/mul_announce.h"
#include "tools/hmicheck/finding_text.h"

namespace hmicheck {

namespace {

constexpr uint32_t kPgnMax = 0x3FFFF;  // 18 bits: data page, PDU format, PDU specific

// The bytes the definition's frame (or multi-frame payload) carries.
int32_t FrameBytesSent(const FrameDef *d) {
    // A multi-frame definition is measured by its payload and may exceed eight bytes. For single
    // frames, Format 1 counts as no data, and DataLen is capped at eight.
    if (d->MulFrameType) return d->MulDataRspLen;
    if (d->Format == 1) return 0;
    return d->DataLen < kFrameBytes ? d->DataLen : kFrameBytes;
}

}  // namespace

bool Announces(const FrameDef *def) { return DefAnnounces(def) != 0; }

void CheckOwnSends(const DefPlace &p, std::vector<CheckFinding> &out) {
    const FrameDef *d = p.def;
    const FrameOptions *o = d->Options;
    if (!o) return;
    CyclePlan plan;
    DefCyclePlan(d, &plan);
    const std::string every = "Cycle " + std::to_string(o->Cycle);
    // Either a period or a send at start makes the driver send unasked; when both are set, the
    // findings name Cycle.
    const bool sends = plan.Period || plan.AtStart;
    if (sends && d->Slave)
        Add(out, p.line, (plan.Period ? every : std::string("SendAtStart")) +
                             " on a slave definition (the device asks, the driver answers): the driver sends this "
                             "frame on its own as well, besides its answers to the device");
    if (sends && d->MulFrameType && d->MulDataRspLen <= 0)
        Add(out, p.line, (plan.Period ? every : std::string("SendAtStart")) +
                             " on a multi-frame definition without MulDataRsp: there is nothing to send, so the "
                             "driver sends nothing");
    if (o->CycleOnChange && !plan.Period)
        Add(out, p.line, "CycleOnChange without a Cycle: writes send at once anyway, so it changes nothing");
    const int32_t sent = FrameBytesSent(d);
    // CycleCounter is a byte position from 1, with 0 for no counter. Position 8 fits a frame of 8
    // bytes, while position 5 in a frame of 4 is reported.
    if (o->CycleCounter > 0 && o->CycleCounter > sent)
        Add(out, p.line, "CycleCounter " + std::to_string(o->CycleCounter) + " is beyond the " + std::to_string(sent) +
                             " bytes the definition sends: the counter never goes out");
    if (o->CycleCounterMod && !o->CycleCounter)
        Add(out, p.line, "CycleCounterMod without CycleCounter: the definition has no counter byte");
}

void CheckAnnounce(const DefPlace &p, std::vector<CheckFinding> &out) {
    const FrameDef *d = p.def;
    const FrameOptions *o = d->Options;
    if (!o) return;
    const bool id = o->MulAnnounceIDLen > 0;
    if (!id && (o->MulAnnounceSize || o->MulAnnouncePGNLen))
        Add(out, p.line, std::string(o->MulAnnounceSize ? "MulAnnounceSize" : "MulAnnouncePGN") +
                             " without MulAnnounceID: the driver takes no announcement, so it does nothing");
    // The rules below describe how an announcement is taken, which needs its identifier.
    if (!id) return;
    if (d->MulFrameType != 1) {
        Add(out, p.line, "MulAnnounceID on a definition that is not sequence-numbered (MulFrameType " +
                             std::to_string(d->MulFrameType) + "): the driver ignores it");
        // On other frame types the identifier has no effect, so its size and PGN are not judged
        // further.
        return;
    }
    if (d->CANFramType != 1)
        Add(out, p.line, "MulAnnounceID on a standard-identifier definition (CANFramType 0): sequence-numbered "
                         "transfers come only in extended frames, so the definition never receives one");
    if (o->MulAnnounceSize == 0)
        Add(out, p.line, "MulAnnounceID without MulAnnounceSize: the driver does not know where the size sits, so "
                         "no announcement starts a transfer and the definition never receives one");
    uint32_t pgn = 0;
    // The first byte is the most significant: 00 FE CA gives 0xFECA. Stopping after three bytes
    // matches what the driver compares.
    for (int32_t i = 0; i < o->MulAnnouncePGNLen && i < 3; ++i) pgn = pgn << 8 | o->MulAnnouncePGN[i];
    // 04 00 00 gives 0x40000, above the limit, so nothing can match. 00 FE CA 00 stays within it
    // but has four bytes, so only the surplus byte is reported as ignored.
    if (o->MulAnnouncePGNLen > 3 || pgn > kPgnMax)
        Add(out, p.line, "MulAnnouncePGN is more than a PGN (at most 3FFFF, written as 3 bytes): the driver compares "
                         "the first 3 bytes with the announcement's, so " +
                             std::string(pgn > kPgnMax ? "no announcement matches" : "the rest is ignored"));
}

}  // namespace hmicheck
