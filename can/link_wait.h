// The one way a request waits for the receive side: for a store into an
// identifier's entry or for a session's delivery.
#pragma once

#include "can/can_link.h"

// With mutex held: waits on signal (counted in *waiters, so the waker knows
// to broadcast) until done() holds, limitMs have passed since `since`, or the
// link stops. true when done() held; the mutex is held again on return.
template <typename Done>
bool WaitForLink(CanLink *link, OsCond *signal, OsMutex *mutex, uint32_t *waiters, uint32_t since,
                 uint32_t limitMs, Done done) {
    for (;;) {
        if (done()) return true;
        const uint32_t elapsed = OsTickCount() - since;
        if (elapsed >= limitMs || CanLinkStopping(link)) return false;
        ++*waiters;
        OsCondWait(signal, mutex, limitMs - elapsed);
        --*waiters;
    }
}
