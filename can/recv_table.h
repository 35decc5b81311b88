// The last-frame table: one entry per received identifier, written by the
// receive side and read by the request path. Every access holds the lock of
// the entry's identifier for the length of a copy, so no reader sees a torn
// entry. Entries are
// reached through the link's identifier index only: a frame is stored only
// for an identifier some definition answers with, so every entry is there.
#pragma once

#include "can/can_link.h"

struct IdEntry;

// The identifier a definition's answers carry: RespID's first 4 bytes, MSB first.
uint32_t ResponseKey(const FrameDef *def);

// The receive side's store into the index entry its match found. A data
// frame replaces the entry's 8 data bytes, Fresh and StoreTick (Len and
// FrameType stay those of the frame that made the entry) and wakes the
// readers waiting for this identifier. A remote frame carries no data: it
// makes the entry when there is none (with its frame-type code and no data)
// and otherwise changes only Fresh, raised when a single-frame definition of
// the entry is a slave one (the device asks to be answered).
// 1 stored, 0 when memory for a new entry is short.
int StoreRecvEntry(CanLink *link, IdEntry *entry, const RecvFrame *frame);
// The same for an identifier looked up in the index: 0 also when no
// definition answers with frame->Id.
int StoreRecvFrame(const RecvFrame *frame, CanLink *link);

// The same by a definition's entry (its own, or the one it shares,
// id_index.h), for the request path. Entry null: as no entry.
IdEntry *DefRecvEntry(CanLink *link, const FrameDef *def);
int      GetEntryData(IdEntry *entry, uint8_t dst[8]);
// GetEntryData, but 0 also when the data was stored maxAgeMs or more ago
// (maxAgeMs 0: however old).
int      GetEntryDataWithin(IdEntry *entry, uint8_t dst[8], uint32_t maxAgeMs);
int      IsEntryFresh(IdEntry *entry);
int      SetEntryFresh(IdEntry *entry, uint8_t value);
// Before a request of the entry's own definition goes out: the bytes that
// RespEcho compares its answer with.
void     SetEntrySent(IdEntry *entry, const uint8_t sent[8]);
// Which stored data ends a wait; null: any.
typedef bool (*AnswerAccept)(const FrameDef *def, const uint8_t *data);
// WaitRecvStored on an entry, ending only on data that accept takes (with
// def) when given; later stores are looked at as they come.
int      WaitEntryStored(CanLink *link, IdEntry *entry, uint64_t mark, uint32_t since, uint32_t limitMs,
                         uint8_t *dst, AnswerAccept accept, const FrameDef *def);

// A copy of key's whole entry (Next cleared): 1, or 0 when there is none.
int      CopyRecvEntry(uint32_t key, RecvFrame *dst, CanLink *link);
int      SetRecvFresh(uint32_t id, uint8_t value, CanLink *link);
int      IsRecvFresh(uint32_t key, CanLink *link);
// 1 and the 8 data bytes when a data frame of key was stored; else 0 and dst untouched.
int      GetRecvData(uint32_t key, uint8_t dst[8], CanLink *link);
uint32_t GetRecvStoreTick(uint32_t key, CanLink *link);
int      ClearRecvStoreTick(uint32_t key, CanLink *link);
// The link's store count now, to be taken before a request is sent: every
// data frame stored later carries a greater StoreSeq.
uint64_t RecvStoreMark(CanLink *link);
// Waits until data for key was stored after `mark` (StoreSeq > mark) at a
// tick t (DataTick) where 0 <= t - since < limitMs (signed difference), or until
// limitMs have passed since `since`, or until the link stops. The mark tells
// an answer stored just before the send from one stored just after it in the
// same tick. 1 when such an answer was stored in time, with its 8 data bytes
// copied to dst (when given) in the same locked pass; 0 otherwise, and a wait
// in vain clears the entry's visible StoreTick, never what other waiters are
// judged by.
int      WaitRecvStored(uint32_t key, uint64_t mark, uint32_t since, uint32_t limitMs,
                        uint8_t *dst, CanLink *link);
