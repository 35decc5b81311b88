// One node's receive FIFO on the virtual bus. Bounded like an adapter's
// hardware FIFO: when it is full the newest frame is dropped and counted, so
// a node that stops reading never holds up the rest of the bus.
#pragma once

#include <cstdint>

#include "can/can_msg.h"

constexpr uint32_t VBUS_QUEUE_DEPTH = 4096;

struct FrameQueue {
    CanMsg  *slot;     // VBUS_QUEUE_DEPTH entries, or null before QueueInit
    uint32_t head;     // index of the oldest frame
    uint32_t count;
    uint32_t dropped;  // frames lost to overflow since QueueInit
};

int  QueueInit(FrameQueue *q);          // 1: room allocated; 0: memory short
void QueueFree(FrameQueue *q);
int  QueuePush(FrameQueue *q, const CanMsg *msg);  // 1 stored, 0 dropped
int  QueuePop(FrameQueue *q, CanMsg *out);         // 1 taken, 0 empty
void QueueClear(FrameQueue *q);         // empties it; the drop count stays
