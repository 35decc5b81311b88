// Accessors of the last-frame table for the request path. Each copies under
// the table lock.
#pragma once

#include "can/can_link.h"

// The identifier a definition's answers carry: RespID's first 4 bytes, MSB first.
uint32_t ResponseKey(const FrameDef *def);
int      IsRecvFresh(uint32_t key, CanLink *link);
int      GetRecvData(uint32_t key, uint8_t dst[8], CanLink *link);
uint32_t GetRecvStoreTick(uint32_t key, CanLink *link);
int      ClearRecvStoreTick(uint32_t key, CanLink *link);
// The link's store count now, to be taken before a request is sent: every
// frame stored later carries a greater StoreSeq. 0 while there is no table.
uint64_t RecvStoreMark(CanLink *link);
// Waits until the entry for key was stored after `mark` (StoreSeq > mark)
// with a StoreTick t where 0 <= t - since < limitMs (signed difference), or
// until limitMs have passed since `since`. The mark tells an answer stored
// just before the send from one stored just after it in the same tick.
// 1 when such an answer was stored in time, 0 otherwise.
int      WaitRecvStored(uint32_t key, uint64_t mark, uint32_t since, uint32_t limitMs,
                        CanLink *link);
