// Release of a running (or half-started) instance, and the stop callback.
#include "driver/lifecycle.h"

#include <atomic>

#include "driver/driver_api.h"
#include "driver/sessions.h"
#include "os/os.h"
#include "protocol/frame_def.h"
#include "request/request.h"

namespace {

void ReleaseThreadEnd(void) {
    if (!Module().ThreadEndCreated) return;
    OsDestroyEvent(&Module().ThreadEnd);
    Module().ThreadEndCreated = 0;
}

void ReleaseContext(DriverContext *ctx) {
    CanLink *link = &ctx->Link;
    if (ctx->RequestPrepared) RequestRelease(&ctx->Request);
    if (ctx->LinkPrepared) CanLinkRelease(link);
    ReleaseSessions(link);
    OsFree(link->CtrlBytes);
    OsFree(link->LampBytes);
    if (link->FrameList) FreeFrameList(link->FrameList);
    OsFree(ctx);
}

// Ends the receive thread: raise the stop flag, wake its adapter wait where
// the adapter can, wait without time-out for the thread's own signal, then
// release its handle.
void EndReceiveThread(DriverContext *ctx) {
    Module().StopFlag.store(1);
    if (ctx && ctx->LinkPrepared) CanLinkWakeReceiver(&ctx->Link);
    if (!Module().ThreadCreated) return;
    OsWaitEvent(&Module().ThreadEnd, OS_WAIT_FOREVER);
    OsDestroyThread(&Module().Thread);
    Module().ThreadCreated = 0;
}

}  // namespace

void ReleaseInstance(PlcDevice *device, DriverContext *ctx) {
    Module().Context.store(nullptr);
    if (ctx) {
        device->FrameList = ctx->SavedFrameList;
        ReleaseContext(ctx);
        device->Context = nullptr;
    }
    ReleaseThreadEnd();
}

int32_t HMICAN_CALL PlcStop(PlcDevice *device, uint32_t) {
    if (!device || Module().Owner.load() != device) return 0;
    int32_t running = PHASE_RUNNING;
    if (!Module().Phase.compare_exchange_strong(running, PHASE_STOPPING)) return 0;

    DriverContext *ctx = Module().Context.load();
    EndReceiveThread(ctx);
    WaitRequestsDrained();
    std::atomic_ref<int32_t>(device->Running).store(0);
    ReleaseInstance(device, ctx);
    Module().Owner.store(nullptr);
    Module().Phase.store(PHASE_IDLE);
    return 1;
}
