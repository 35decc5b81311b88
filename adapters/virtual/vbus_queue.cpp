/*
 * A ring buffer over one allocated array, with no locking of its own, so callers must serialise
 * access.
 */
#include "adapters/virtual/vbus_queue.h"

#include "os/os.h"

int QueueInit(FrameQueue *q) {
    q->slot = static_cast<CanMsg *>(OsAlloc(sizeof(CanMsg) * VBUS_QUEUE_DEPTH));
    q->head = 0;
    q->count = 0;
    q->dropped = 0;
    return q->slot != nullptr;
}

void QueueFree(FrameQueue *q) {
    OsFree(q->slot);
    q->slot = nullptr;
    q->head = 0;
    q->count = 0;
}

int QueuePush(FrameQueue *q, const CanMsg *msg) {
    if (q->count == VBUS_QUEUE_DEPTH) {
        q->dropped++;
        return 0;
    }
    // The tail is derived, not stored: head 4095 with count 2 writes slot 1.
    q->slot[(q->head + q->count) % VBUS_QUEUE_DEPTH] = *msg;
    q->count++;
    return 1;
}

int QueuePop(FrameQueue *q, CanMsg *out) {
    if (q->count == 0) return 0;
    *out = q->slot[q->head];
    q->head = (q->head + 1) % VBUS_QUEUE_DEPTH;
    q->count--;
    return 1;
}

// The array stays allocated, and count 0 puts its old frames out of reach.
void QueueClear(FrameQueue *q) {
    q->head = 0;
    q->count = 0;
}
