// The binary interface with the host: its descriptor, port record, port
// settings, start parameter and the callback table. All host records are
// little-endian with 32-bit words and 32-bit pointers; the offsets below are
// checked on the 32-bit targets. Fields at offsets not listed belong to the
// host and are never touched. On 64-bit builds pointers widen and later
// offsets move; those builds exist for the sanitizers, not for real hosts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "can/can_msg.h"        // HMICAN_CALL, CanMsg
#include "host/parsed_address.h"

#pragma pack(push, 4)

struct PortSettings {
    uint8_t HostArea0[156];
    int32_t BaudRate;            // 156: bit/s
};

struct PortRecord {
    char16_t PortName[68];       // 0: NUL-terminated, held in the record
    PortSettings *Settings;      // 136
    uint8_t HostArea0[184 - 136 - sizeof(void *)];
    int32_t PortActive;          // 184
};

constexpr int CALLBACK_SLOTS = 9;

struct PlcDevice {
    uint8_t  HostArea0[128];
    int32_t  OpenSetSelector;    // 128
    uint8_t  HostArea1[12];
    int32_t  DefaultStation;     // 144
    PortRecord *Port;            // 148
    uint8_t  HostArea2[204 - 148 - sizeof(void *)];
    uint32_t CallbackSize;       // 204: bytes of the callback area, this word included
    void    *Callbacks[CALLBACK_SLOTS];  // 208
    uint8_t  HostArea3[4];
    int32_t  Running;            // 248
    int32_t  Started;            // 252
    uint8_t  HostArea4[8];
    void    *Context;            // 264: the DriverContext
    uint8_t  HostArea5[548 - 264 - 4];
    void    *FrameList;          // 548: first FrameDef while running
    uint8_t  HostArea6[60];
};

struct InitParam {
    uint32_t Reserved;           // 0: not read
    const char16_t *ProtocolDir; // 4: with its trailing separator
};

#pragma pack(pop)

// Callback slot types, in slot order.
typedef int32_t  (HMICAN_CALL *StopCallback)(PlcDevice *device, uint32_t unused);
typedef int32_t  (HMICAN_CALL *CheckCallback)(uint32_t first, uint32_t second, uint32_t third);
typedef int32_t  (HMICAN_CALL *RequestCallback)(PlcDevice *device, uint32_t addrLow, uint32_t addrHigh,
                                                int32_t direction, uint16_t *words, int32_t count,
                                                uint32_t last);
typedef uint64_t (HMICAN_CALL *ConvertCallback)(PlcDevice *device, const ParsedAddress *parsed);

typedef int32_t  (HMICAN_CALL *PlcInitFn)(PlcDevice *device, InitParam *param);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(PortSettings, BaudRate) == 156);
static_assert(offsetof(PortRecord, PortName) == 0);
static_assert(offsetof(PortRecord, Settings) == 136);
static_assert(offsetof(PortRecord, PortActive) == 184);
static_assert(offsetof(PlcDevice, OpenSetSelector) == 128);
static_assert(offsetof(PlcDevice, DefaultStation) == 144);
static_assert(offsetof(PlcDevice, Port) == 148);
static_assert(offsetof(PlcDevice, CallbackSize) == 204);
static_assert(offsetof(PlcDevice, Callbacks) == 208);
static_assert(offsetof(PlcDevice, Running) == 248);
static_assert(offsetof(PlcDevice, Started) == 252);
static_assert(offsetof(PlcDevice, Context) == 264);
static_assert(offsetof(PlcDevice, FrameList) == 548);
static_assert(offsetof(InitParam, ProtocolDir) == 4);
#endif
