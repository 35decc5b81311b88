// The constant callback table and the host's size rule for copying it.
#pragma once

#include <cstdint>

#include "driver/host_abi.h"

// The host's size word counts a 32-bit area: 4 bytes for the word itself and
// 4 per slot, 40 for all nine. The bytes copied are CallbackSize - 4, at most
// 36, byte for byte (a size that ends inside a slot copies part of it). On
// 64-bit builds every 4 bytes of that area stand for half a pointer, so the
// same slots are written.
uint32_t CallbackCopyBytes(uint32_t callbackSize);
void     CopyCallbacks(PlcDevice *device);
