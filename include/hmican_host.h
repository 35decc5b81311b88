/* The host interface of the hmican driver, for the C or C++ program that
 * loads it (a panel runtime, a test host): the records the host lays out, the
 * callback slots the driver fills, and the one export PLC_Init.
 * docs/host-interface.md explains the calls, their threads and answers.
 *
 * The records are little-endian with 4-byte packing. The product is the
 * 32-bit Windows DLL (__stdcall); 32-bit Linux has the same offsets. On 64-bit
 * builds pointers widen and the later offsets move: both layouts are checked
 * below. The HostArea bytes belong to the host; the driver never touches
 * them. */
#ifndef HMICAN_HOST_H
#define HMICAN_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define HMICAN_HOST_CALL __stdcall
#else
#define HMICAN_HOST_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)

/* The port's settings; the driver reads the bit rate. */
typedef struct PortSettings {
    uint8_t HostArea0[156];
    int32_t BaudRate;               /* 156: bit/s */
} PortSettings;

typedef struct PortRecord {
    uint16_t PortName[68];          /* 0: UTF-16, NUL-terminated ("CAN1") */
    PortSettings *Settings;         /* 136 */
    uint8_t HostArea0[184 - 136 - sizeof(void *)];
    int32_t PortActive;             /* 184: the host sets it non-zero for a port in use */
} PortRecord;

#define HMICAN_CALLBACK_SLOTS 9

/* The descriptor of one driver instance. The host fills OpenSetSelector,
 * DefaultStation, Port and CallbackSize (the bytes of the callback area, this
 * word included: 40 or more); PLC_Init fills the callback slots, Running and
 * Started; Context and FrameList are the driver's. */
typedef struct PlcDevice {
    uint8_t  HostArea0[128];
    int32_t  OpenSetSelector;       /* 128: which <OpenSet> in CANopen mode */
    uint8_t  HostArea1[12];
    int32_t  DefaultStation;        /* 144: station of addresses that name none */
    PortRecord *Port;               /* 148 */
    uint8_t  HostArea2[204 - 148 - sizeof(void *)];
    uint32_t CallbackSize;          /* 204 */
    void    *Callbacks[HMICAN_CALLBACK_SLOTS]; /* 208: slots 1 to 9, below */
    uint8_t  HostArea3[4];
    int32_t  Running;               /* 32-bit: 248 */
    int32_t  Started;               /* 32-bit: 252 */
    uint8_t  HostArea4[8];
    void    *Context;               /* 32-bit: 264, the driver's */
    uint8_t  HostArea5[548 - 264 - 4];
    void    *FrameList;             /* 32-bit: 548, the driver's */
    uint8_t  HostArea6[60];
} PlcDevice;

/* The start parameter: the protocol directory, with its trailing separator,
 * which holds CanOpenInfo.xml (CANopen mode) or UserProtoInfo.xml. */
typedef struct InitParam {
    uint32_t Reserved;              /* 0: not read */
    const uint16_t *ProtocolDir;    /* 4: UTF-16, NUL-terminated */
} InitParam;

/* An address the host has parsed ("2#CDATA:W100", "CDATA:X12.3"), handed to
 * slot 5 zero-filled but for these fields. */
typedef struct ParsedAddress {
    uint8_t  Reserved0[2];
    uint8_t  Type;                  /* 2: 'X' bit, 'B' byte, 'W' word, 'D' double word */
    uint8_t  Reserved1[2];
    uint8_t  Station;               /* 5: 0 or 255: none named */
    uint8_t  Bit;                   /* 6: bit of an X address, 0 to 15; 255: none */
    uint8_t  Reserved2;
    uint32_t Address;               /* 8: word address */
    uint8_t  Reserved3[4];
    char     AreaName[8];           /* 16: "CDATA", "LAMP", ...; not terminated when 8 long */
    uint8_t  Reserved4[40];
} ParsedAddress;

#pragma pack(pop)

/* The callback slots, by their number (Callbacks[number - 1]). */
#define HMICAN_SLOT_STOP 1     /* HmicanStopFn */
#define HMICAN_SLOT_CHECK 2    /* HmicanCheckFn; slot 3 is the same */
#define HMICAN_SLOT_REQUEST 4  /* HmicanRequestFn */
#define HMICAN_SLOT_CONVERT 5  /* HmicanConvertFn */

/* Slot 1: stops the instance of this descriptor; 1 when it was running. */
typedef int32_t (HMICAN_HOST_CALL *HmicanStopFn)(PlcDevice *device, uint32_t unused);
/* Slots 2 and 3: 1 when first is non-zero. */
typedef int32_t (HMICAN_HOST_CALL *HmicanCheckFn)(uint32_t first, uint32_t second, uint32_t third);
/* Slot 4: reads (direction 0) or writes (1) count units at the converted
 * address; 1 done, 0 failed. */
typedef int32_t (HMICAN_HOST_CALL *HmicanRequestFn)(PlcDevice *device, uint32_t addrLow, uint32_t addrHigh,
                                                    int32_t direction, uint16_t *words, int32_t count,
                                                    uint32_t last);
/* Slot 5: the packed address for slot 4; all bits set for an address the
 * driver does not serve. */
typedef uint64_t (HMICAN_HOST_CALL *HmicanConvertFn)(PlcDevice *device, const ParsedAddress *parsed);

/* The export: 1 started, 0 not (the protocol file cannot be read). */
typedef int32_t (HMICAN_HOST_CALL *HmicanPlcInitFn)(PlcDevice *device, InitParam *param);
#define HMICAN_INVALID_ADDRESS (~(uint64_t)0)

#ifdef __cplusplus
}
#define HMICAN_HOST_ASSERT static_assert
#else
#define HMICAN_HOST_ASSERT _Static_assert
#endif

/* Both layouts, so that a host built either way lays out what the driver reads. */
HMICAN_HOST_ASSERT(offsetof(PortSettings, BaudRate) == 156, "PortSettings.BaudRate");
HMICAN_HOST_ASSERT(sizeof(PortSettings) == 160, "PortSettings");
HMICAN_HOST_ASSERT(offsetof(PortRecord, Settings) == 136, "PortRecord.Settings");
HMICAN_HOST_ASSERT(offsetof(PortRecord, PortActive) == 184, "PortRecord.PortActive");
HMICAN_HOST_ASSERT(sizeof(PortRecord) == 188, "PortRecord");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, OpenSetSelector) == 128, "PlcDevice.OpenSetSelector");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, DefaultStation) == 144, "PlcDevice.DefaultStation");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, Port) == 148, "PlcDevice.Port");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, CallbackSize) == 204, "PlcDevice.CallbackSize");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, Callbacks) == 208, "PlcDevice.Callbacks");
HMICAN_HOST_ASSERT(offsetof(InitParam, ProtocolDir) == 4, "InitParam.ProtocolDir");
HMICAN_HOST_ASSERT(sizeof(ParsedAddress) == 64, "ParsedAddress");
HMICAN_HOST_ASSERT(offsetof(ParsedAddress, Address) == 8, "ParsedAddress.Address");
HMICAN_HOST_ASSERT(offsetof(ParsedAddress, AreaName) == 16, "ParsedAddress.AreaName");
#if UINTPTR_MAX == 0xFFFFFFFFu
HMICAN_HOST_ASSERT(offsetof(PlcDevice, Running) == 248, "PlcDevice.Running");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, Started) == 252, "PlcDevice.Started");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, Context) == 264, "PlcDevice.Context");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, FrameList) == 548, "PlcDevice.FrameList");
HMICAN_HOST_ASSERT(sizeof(PlcDevice) == 612, "PlcDevice");
HMICAN_HOST_ASSERT(sizeof(InitParam) == 8, "InitParam");
#else
HMICAN_HOST_ASSERT(offsetof(PlcDevice, Running) == 284, "PlcDevice.Running");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, Started) == 288, "PlcDevice.Started");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, Context) == 300, "PlcDevice.Context");
HMICAN_HOST_ASSERT(offsetof(PlcDevice, FrameList) == 588, "PlcDevice.FrameList");
HMICAN_HOST_ASSERT(sizeof(PlcDevice) == 656, "PlcDevice");
HMICAN_HOST_ASSERT(sizeof(InitParam) == 12, "InitParam");
#endif

#endif /* HMICAN_HOST_H */
