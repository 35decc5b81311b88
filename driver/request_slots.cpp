// Callback slots 4 and 5: the driver's lifecycle checks in front of the
// request handling.
#include <atomic>

#include "driver/driver_api.h"
#include "driver/driver_state.h"
#include "request/request.h"

namespace {
constexpr uint64_t kInvalidAddress = ~0ull;
}

int32_t HMICAN_CALL PlcRequest(PlcDevice *device, uint32_t addrLow, uint32_t addrHigh, int32_t direction,
                               uint16_t *words, int32_t count, uint32_t last) {
    if (!device || std::atomic_ref<int32_t>(device->Running).load() == 0) return 0;
    DriverContext *ctx = EnterRequest(device);
    if (!ctx) return 0;
    int32_t result = HandleRequest(ctx->Link, &ctx->Request, addrLow, addrHigh, direction, words, count, last);
    LeaveRequest();
    return result;
}

uint64_t HMICAN_CALL PlcConvertAddress(PlcDevice *device, const ParsedAddress *parsed) {
    if (!device) return kInvalidAddress;
    return ConvertHmiAddress(device->DefaultStation, parsed);
}
