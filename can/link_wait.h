// The one way a request waits for the receive side: for a store into an
// identifier's entry or for a session's delivery.
#pragma once

#include "can/can_link.h"

// The wait limit of a definition's outTIME: all bits set (-1) waits without
// limit (stop still ends the wait), other values up to 0 never wait.
inline uint32_t OutTimeLimit(int32_t outTime) {
    if (outTime == -1) return OS_WAIT_FOREVER;
    return outTime > 0 ? static_cast<uint32_t>(outTime) : 0;
}

// With mutex held: waits on signal (counted in *waiters, so the waker knows
// to broadcast) until done() holds, limitMs have passed since `since`
// (OS_WAIT_FOREVER: never), or the link stops. true when done() held; the
// mutex is held again on return.
template <typename Done>
bool WaitForLink(CanLink *link, OsCond *signal, OsMutex *mutex, uint32_t *waiters, uint32_t since,
                 uint32_t limitMs, Done done) {
    for (;;) {
        if (done()) return true;
        if (CanLinkStopping(link)) return false;
        uint32_t left = OS_WAIT_FOREVER;
        if (limitMs != OS_WAIT_FOREVER) {
            const uint32_t elapsed = OsTickCount() - since;
            if (elapsed >= limitMs) return false;
            left = limitMs - elapsed;
        }
        ++*waiters;
        OsCondWait(signal, mutex, left);
        --*waiters;
    }
}
