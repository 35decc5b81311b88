// TEMPORARY: callback slots 4 and 5 until the request library is built.
// The driver answers as one with nothing to serve: a request is 1 with
// nothing done, and no address converts. request_slots.cpp replaces this
// file as soon as hmican_request exists (see CMakeLists.txt).
#include <atomic>

#include "driver/driver_api.h"
#include "driver/driver_state.h"

int32_t HMICAN_CALL PlcRequest(PlcDevice *device, uint32_t, uint32_t, int32_t, uint16_t *, int32_t, uint32_t) {
    if (!device || std::atomic_ref<int32_t>(device->Running).load() == 0) return 0;
    DriverContext *ctx = EnterRequest(device);
    if (!ctx) return 0;
    LeaveRequest();
    return 1;  // TEMPORARY answer: nothing done
}

uint64_t HMICAN_CALL PlcConvertAddress(PlcDevice *, const ParsedAddress *) { return ~0ull; }

// TEMPORARY: only the status lock, as the request library will create it.
int PrepareRequestSide(DriverContext *ctx, int32_t) { return OsCreateMutex(&ctx->Request.StatusLock); }

void ReleaseRequestSide(DriverContext *ctx) { OsDestroyMutex(&ctx->Request.StatusLock); }
