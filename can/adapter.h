// The seven operations of the CAN adapter library (canadapter) that the
// driver is linked against. The driver always addresses device type 2,
// index 0, channel 0.
#pragma once

#include "can/can_msg.h"

#if defined(_WIN32)
#if defined(CANADAPTER_BUILD)
#define CANADAPTER_API __declspec(dllexport)
#else
#define CANADAPTER_API __declspec(dllimport)
#endif
#else
#define CANADAPTER_API __attribute__((visibility("default")))
#endif

constexpr uint32_t CAN_DEVICE_TYPE = 2;
constexpr uint32_t CAN_DEVICE_INDEX = 0;
constexpr uint32_t CAN_CHANNEL = 0;

// Six words; the fifth (index 4) holds the bit rate in kbit/s.
struct CanChannelConfig { uint32_t Word[6]; };

// One identifier the driver listens to: a frame matches when
// (its id & Mask) == (Id & Mask), standard or extended alike.
struct CanListenId {
    uint32_t Id;
    uint32_t Mask;
};

extern "C" {
CANADAPTER_API uint32_t HMICAN_CALL AdapterOpen(uint32_t devType, uint32_t devIndex, uint32_t reserved);
CANADAPTER_API uint32_t HMICAN_CALL AdapterInit(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                const CanChannelConfig *config);
CANADAPTER_API uint32_t HMICAN_CALL AdapterStart(uint32_t devType, uint32_t devIndex, uint32_t channel);
CANADAPTER_API uint32_t HMICAN_CALL AdapterReset(uint32_t devType, uint32_t devIndex, uint32_t channel);
CANADAPTER_API uint32_t HMICAN_CALL AdapterClose(uint32_t devType, uint32_t devIndex);
CANADAPTER_API uint32_t HMICAN_CALL AdapterTransmit(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                    const CanMsg *msgs, uint32_t count);
// Number of messages placed (at most capacity) after waiting up to waitMs;
// below 1: none (negative: the channel is not started).
CANADAPTER_API int32_t  HMICAN_CALL AdapterReceive(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                   CanMsg *msgs, uint32_t capacity, int32_t waitMs);
// Optional: ends a waiting AdapterReceive at once (it answers 0 frames); when
// nobody waits, the next AdapterReceive answers 0 at once (a one-shot flag),
// so a stop that races with the receive loop is never held for its wait.
// 1 when the channel exists. The driver never links against it: it looks the
// entry up at run time (can/adapter_wake.h), and an adapter library without
// it still serves.
CANADAPTER_API uint32_t HMICAN_CALL AdapterWake(uint32_t devType, uint32_t devIndex, uint32_t channel);
// Optional, looked up at run time as AdapterWake is: the identifiers the
// driver listens to, so that the adapter drops other frames before they
// fill its queue (SocketCAN in the kernel). Called on an open device; holds
// until it closes. Without it every frame arrives as before.
CANADAPTER_API uint32_t HMICAN_CALL AdapterListen(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                  const CanListenId *ids, uint32_t count);
}

typedef uint32_t(HMICAN_CALL *AdapterWakeFn)(uint32_t devType, uint32_t devIndex, uint32_t channel);
typedef uint32_t(HMICAN_CALL *AdapterListenFn)(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                               const CanListenId *ids, uint32_t count);
