// PLC_Init: the host's start of the driver.
#include <atomic>
#include <new>

#include "can/can_link.h"
#include "driver/callback_table.h"
#include "driver/driver_api.h"
#include "driver/lifecycle.h"
#include "driver/startup_line.h"
#include "os/os.h"
#include "protocol/frame_def.h"
#include "request/request.h"

namespace {

// Only one descriptor runs per loaded library; a start claims the module.
int ClaimModule(PlcDevice *device) {
    int32_t idle = PHASE_IDLE;
    if (!Module().Phase.compare_exchange_strong(idle, PHASE_STARTING)) return 0;
    Module().Owner.store(device);
    return 1;
}

DriverContext *NewContext(void) {
    void *block = OsAlloc(sizeof(DriverContext));
    return block ? new (block) DriverContext() : nullptr;
}

FrameDef *LoadDefinitions(const PlcDevice *device, const InitParam *param) {
    if (!param || !param->ProtocolDir) return nullptr;
    return LoadFrameDefs(param->ProtocolDir, device->OpenSetSelector);
}

// The link and the request side, then the receive thread; 0 at the first
// failure.
int PrepareRunning(PlcDevice *device, DriverContext *ctx) {
    PortRecord *port = device->Port;
    const int32_t baud = port && port->Settings ? port->Settings->BaudRate : 0;
    ctx->Link = CanLinkCreate(ctx->FrameList, baud);
    if (!ctx->Link) return 0;
    ctx->RequestPrepared = RequestPrepare(&ctx->Request, ctx->Link->FrameList, device->DefaultStation);
    if (!ctx->RequestPrepared) return 0;
    return CanLinkStart(ctx->Link);
}

int32_t FailStart(PlcDevice *device, DriverContext *ctx) {
    ReleaseInstance(device, ctx);
    Module().Owner.store(nullptr);
    Module().Phase.store(PHASE_IDLE);
    return 0;
}

}  // namespace

extern "C" HMICAN_EXPORT int32_t HMICAN_CALL PLC_Init(PlcDevice *device, InitParam *param) {
    if (!device || std::atomic_ref<int32_t>(device->Running).load() != 0) return 0;
    if (!ClaimModule(device)) return 0;
    CopyCallbacks(device);

    DriverContext *ctx = NewContext();
    device->Context = ctx;
    if (!ctx) return FailStart(device, nullptr);

    FillDeviceName(ctx->DeviceName, DEVICE_NAME_BYTES, device->Port);
    ctx->SavedFrameList = device->FrameList;
    FrameDef *list = LoadDefinitions(device, param);
    WriteStartupLine(ctx->DeviceName, DEVICE_NAME_BYTES);
    device->FrameList = list;
    ctx->FrameList = list;
    if (!list || !PrepareRunning(device, ctx)) return FailStart(device, ctx);

    device->Started = 1;
    std::atomic_ref<int32_t>(device->Running).store(1);
    if (device->Port) device->Port->PortActive = 1;
    Module().Context.store(ctx);
    Module().Phase.store(PHASE_RUNNING);
    return 1;
}
