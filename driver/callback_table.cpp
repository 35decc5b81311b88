#include "driver/callback_table.h"

#include <cstring>

#include "driver/driver_api.h"

namespace {

// The slots in host order; the last four stay empty.
void *const kSlots[CALLBACK_SLOTS] = {
    reinterpret_cast<void *>(&PlcStop),
    reinterpret_cast<void *>(&PlcCheck),
    reinterpret_cast<void *>(&PlcCheck),
    reinterpret_cast<void *>(&PlcRequest),
    reinterpret_cast<void *>(&PlcConvertAddress),
    nullptr, nullptr, nullptr, nullptr,
};

constexpr uint32_t kHostSlotBytes = 4;
constexpr uint32_t kFullArea = 4 + CALLBACK_SLOTS * kHostSlotBytes;

}  // namespace

uint32_t CallbackCopyBytes(uint32_t callbackSize) {
    if (callbackSize < 4) return 0;
    uint32_t hostBytes = callbackSize >= kFullArea ? kFullArea - 4 : callbackSize - 4;
    return hostBytes * static_cast<uint32_t>(sizeof(void *)) / kHostSlotBytes;
}

void CopyCallbacks(PlcDevice *device) {
    uint32_t bytes = CallbackCopyBytes(device->CallbackSize);
    if (bytes) std::memcpy(device->Callbacks, kSlots, bytes);
}

int32_t HMICAN_CALL PlcCheck(uint32_t first, uint32_t, uint32_t) { return first != 0 ? 1 : 0; }
