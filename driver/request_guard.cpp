// Keeps a stop from releasing the context while host threads are still
// inside a request. A request first counts itself in and then looks at the
// phase; stop first leaves RUNNING and then waits for the count to reach
// zero. With both sides sequentially consistent, either the request sees the
// stop and leaves at once, or the stop sees the request and waits for it.
#include "driver/driver_state.h"

namespace {

DriverModule g_module;

// The drain wait's lock and condition live as long as the library: the last
// request may still signal after stop has moved on.
struct DrainSignal {
    OsMutex lock;
    OsCond  idle;
    DrainSignal() {
        OsCreateMutex(&lock);
        OsCreateCond(&idle);
    }
};
DrainSignal g_drain;

}  // namespace

DriverModule &Module() { return g_module; }

namespace {

bool Serves(PlcDevice *device) {
    return g_module.Phase.load() == PHASE_RUNNING && g_module.Owner.load() == device;
}

}  // namespace

DriverContext *EnterRequest(PlcDevice *device) {
    // Looked at before counting in: a request that comes once stop has begun
    // never touches the count stop waits for, so host threads that call
    // again at once cannot keep it from reaching zero.
    if (!Serves(device)) return nullptr;
    g_module.InFlight.fetch_add(1);
    if (!Serves(device)) {
        LeaveRequest();
        return nullptr;
    }
    return g_module.Context.load();
}

void LeaveRequest(void) {
    if (g_module.InFlight.fetch_sub(1) == 1 && g_module.Phase.load() == PHASE_STOPPING) {
        OsLock(&g_drain.lock);
        OsCondBroadcast(&g_drain.idle);
        OsUnlock(&g_drain.lock);
    }
}

void WaitRequestsDrained(void) {
    OsLock(&g_drain.lock);
    while (g_module.InFlight.load() != 0) OsCondWait(&g_drain.idle, &g_drain.lock, OS_WAIT_FOREVER);
    OsUnlock(&g_drain.lock);
}
