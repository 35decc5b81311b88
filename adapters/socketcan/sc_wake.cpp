#include "adapters/socketcan/sc_wake.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

int ScWakeInit(ScWake *w) {
    w->fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return w->fd >= 0;
}

void ScWakeRaise(ScWake *w) {
    uint64_t one = 1;
    // Only fails when the counter is already near its limit: raised anyway.
    if (write(w->fd, &one, sizeof one) < 0) return;
}

void ScWakeTake(ScWake *w) {
    uint64_t count;
    // Non-blocking: EAGAIN when it was not raised.
    if (read(w->fd, &count, sizeof count) < 0) return;
}

void ScWakeClose(ScWake *w) {
    if (w->fd >= 0) close(w->fd);
    w->fd = -1;
}
