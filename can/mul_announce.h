// Sequence-numbered transfers that announce their size in a frame of their
// own (J1939's broadcast announce: TP.CM with control byte 0x20 carries the
// total size and the transported PGN, then TP.DT frames carry a sequence
// number and 7 bytes each, always 8 bytes long).
//
// A sequence-numbered definition (MulFrameType 1) with a MulAnnounceID takes
// its transfers this way instead of the plain sequence-numbered reassembly:
// - a frame of the announcement's identifier with the size at
//   MulAnnounceSize (2 bytes, little endian) starts a transfer; with a
//   MulAnnouncePGN only announcements of that PGN (bytes 6 to 8, little
//   endian) do, the others are dropped;
// - the data frames must number 1, 2, 3 ... without a gap (a gap drops the
//   transfer); each adds up to 7 bytes, the padding of the last frame is
//   dropped, and the transfer is delivered as soon as the announced number
//   of bytes has arrived;
// - a transfer is kept per sender, the bits of the identifier that the
//   definition's identifier mask leaves free (J1939: the source address in
//   the low byte), so senders that broadcast at the same time do not
//   abandon each other; a new announcement of a sender restarts that
//   sender's transfer.
// The transfers being collected sit in a small pool of the link (allocated
// only when some definition announces); when every slot is busy, a new
// announcement takes the slot that has been idle longest.
#pragma once

#include <cstdint>

#include "can/can_link.h"

// Transfers that can be collected at the same time per link.
constexpr int32_t ANNOUNCE_SLOTS = 16;

// 1 when def's transfers are announced (MulFrameType 1 with a MulAnnounceID).
int DefAnnounces(const FrameDef *def);
// The identifier of def's announcements, MSB first as the index keys it.
uint32_t AnnounceKey(const FrameDef *def);

// Parts of the link (can_link.cpp): the pool, or none when no definition
// announces.
int  MakeAnnouncePool(CanLink *link);
void FreeAnnouncePool(CanLink *link);
// Every slot back to idle (at start).
void ResetAnnouncePool(CanLink *link);

// An announcement frame for session's definition: 1 when it started a
// transfer, 0 when it is not one for this definition (wrong kind, too short,
// another PGN, a size of 0 or beyond the multi-frame limit).
int AnnounceStart(const RecvFrame *frame, MulFrameSession *session, CanLink *link);
// A data frame of an announced transfer: 1 when it belonged to the sender's
// transfer (*delivered, cleared by the caller, becomes the session when the
// frame completed it), 0 when the sender has no transfer going or the frame
// does not fit it (the transfer is then dropped).
int AnnounceAssemble(const RecvFrame *frame, MulFrameSession *session, MulFrameSession **delivered,
                     CanLink *link);
