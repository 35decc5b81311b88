// PLC_Init: the host's start of the driver.
#include <atomic>
#include <new>

#include "can/recv_thread.h"
#include "driver/callback_table.h"
#include "driver/driver_api.h"
#include "driver/lifecycle.h"
#include "driver/sessions.h"
#include "driver/startup_line.h"
#include "os/os.h"
#include "protocol/frame_def.h"
#include "request/request.h"

namespace {

// Requested as the host's original driver did; the POSIX service rounds it up
// to what the platform needs.
constexpr uint32_t kRecvStackBytes = 8096;
constexpr size_t kByteTable = 256;

// Only one descriptor runs per loaded library; a start claims the module.
int ClaimModule(PlcDevice *device) {
    int32_t idle = PHASE_IDLE;
    if (!Module().Phase.compare_exchange_strong(idle, PHASE_STARTING)) return 0;
    Module().Owner.store(device);
    return 1;
}

std::atomic<uint8_t> *NewByteTable(void) {
    auto *table = static_cast<std::atomic<uint8_t> *>(OsAlloc(kByteTable * sizeof(std::atomic<uint8_t>)));
    if (!table) return nullptr;
    for (size_t i = 0; i < kByteTable; ++i) new (&table[i]) std::atomic<uint8_t>(0);
    return table;
}

DriverContext *NewContext(PlcDevice *device) {
    void *block = OsAlloc(sizeof(DriverContext));
    if (!block) return nullptr;
    auto *ctx = new (block) DriverContext();
    ctx->Link.StopFlag = &Module().StopFlag;
    ctx->Link.ThreadEnd = &Module().ThreadEnd;
    PortRecord *port = device->Port;
    ctx->Link.BaudRate = port && port->Settings ? port->Settings->BaudRate : 0;
    return ctx;
}

FrameDef *LoadDefinitions(const PlcDevice *device, const InitParam *param) {
    if (!param || !param->ProtocolDir) return nullptr;
    return LoadFrameDefs(param->ProtocolDir, device->OpenSetSelector);
}

// Steps from the byte tables to the receive thread; 0 at the first failure.
int PrepareRunning(PlcDevice *device, DriverContext *ctx) {
    CanLink *link = &ctx->Link;
    link->CtrlBytes = NewByteTable();
    if (!link->CtrlBytes) return 0;
    link->LampBytes = NewByteTable();
    if (!link->LampBytes) return 0;
    if (!PrepareDefinitions(link)) return 0;
    ctx->LinkPrepared = CanLinkPrepare(link);
    if (!ctx->LinkPrepared) return 0;
    ctx->RequestPrepared = RequestPrepare(&ctx->Request, link, device->DefaultStation);
    if (!ctx->RequestPrepared) return 0;
    Module().StopFlag.store(0);
    Module().ThreadCreated = OsCreateThread(&Module().Thread, kRecvStackBytes, RecvThread, link);
    return Module().ThreadCreated;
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

    Module().ThreadEndCreated = OsCreateEvent(&Module().ThreadEnd, 1, 0);
    if (!Module().ThreadEndCreated) return FailStart(device, nullptr);
    DriverContext *ctx = NewContext(device);
    device->Context = ctx;
    if (!ctx) return FailStart(device, nullptr);

    FillDeviceName(ctx->DeviceName, DEVICE_NAME_BYTES, device->Port);
    ctx->SavedFrameList = device->FrameList;
    FrameDef *list = LoadDefinitions(device, param);
    WriteStartupLine(ctx->DeviceName, DEVICE_NAME_BYTES);
    device->FrameList = list;
    ctx->Link.FrameList = list;
    if (!list || !PrepareRunning(device, ctx)) return FailStart(device, ctx);

    device->Started = 1;
    std::atomic_ref<int32_t>(device->Running).store(1);
    if (device->Port) device->Port->PortActive = 1;
    Module().Context.store(ctx);
    Module().Phase.store(PHASE_RUNNING);
    return 1;
}
