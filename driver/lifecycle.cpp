// Release of a running (or half-started) instance, and the stop callback.
#include "driver/lifecycle.h"

#include <atomic>

#include "driver/driver_api.h"
#include "os/os.h"
#include "protocol/frame_def.h"
#include "request/request.h"

namespace {

void ReleaseContext(DriverContext *ctx) {
    if (ctx->RequestPrepared) RequestRelease(&ctx->Request);
    CanLinkDestroy(ctx->Link);
    if (ctx->FrameList) FreeFrameList(ctx->FrameList);
    ctx->~DriverContext();
    OsFree(ctx);
}

}  // namespace

void ReleaseInstance(PlcDevice *device, DriverContext *ctx) {
    Module().Context.store(nullptr);
    if (ctx) {
        device->FrameList = ctx->SavedFrameList;
        ReleaseContext(ctx);
        device->Context = nullptr;
    }
}

int32_t HMICAN_CALL PlcStop(PlcDevice *device, uint32_t) {
    if (!device || Module().Owner.load() != device) return 0;
    int32_t running = PHASE_RUNNING;
    if (!Module().Phase.compare_exchange_strong(running, PHASE_STOPPING)) return 0;

    DriverContext *ctx = Module().Context.load();
    // Waiting requests answer 0 at once and the receive thread ends; the
    // requests still inside keep everything until they have left.
    CanLinkStop(ctx->Link);
    WaitRequestsDrained();
    std::atomic_ref<int32_t>(device->Running).store(0);
    ReleaseInstance(device, ctx);
    Module().Owner.store(nullptr);
    Module().Phase.store(PHASE_IDLE);
    return 1;
}
