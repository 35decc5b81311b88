// The driver's entry points as the host sees them: the one export PLC_Init
// and the functions that the callback table hands out.
#pragma once

#include <cstdint>

#include "driver/host_abi.h"

#if defined(_WIN32)
#define HMICAN_EXPORT __declspec(dllexport)
#else
#define HMICAN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" HMICAN_EXPORT int32_t HMICAN_CALL PLC_Init(PlcDevice *device, InitParam *param);

// Slot 1. 1 when the running instance of this descriptor was stopped and
// released; 0 for no descriptor and for a descriptor that has nothing running
// (never started, start failed, already stopped, or another descriptor's
// instance is the one running), which changes nothing.
int32_t HMICAN_CALL PlcStop(PlcDevice *device, uint32_t unused);
// Slots 2 and 3: 1 when the first word is non-zero, else 0; nothing else.
int32_t HMICAN_CALL PlcCheck(uint32_t first, uint32_t second, uint32_t third);
// Slot 4: the host's reads and writes.
int32_t HMICAN_CALL PlcRequest(PlcDevice *device, uint32_t addrLow, uint32_t addrHigh, int32_t direction,
                               uint16_t *words, int32_t count, uint32_t last);
// Slot 5: packs the host's parsed address; all bits set when invalid.
uint64_t HMICAN_CALL PlcConvertAddress(PlcDevice *device, const ParsedAddress *parsed);
