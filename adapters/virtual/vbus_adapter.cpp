// The seven adapter operations over the virtual bus. Only device type 2,
// index 0, channel 0 exists; every other address fails. The channel walks
// closed -> open -> initialised -> started; reset brings a started channel
// back to initialised, close to closed from anywhere.
#include "adapters/virtual/vbus_bus.h"
#include "can/adapter.h"

namespace {

enum { FAIL_OPEN = 1, FAIL_INIT = 2, FAIL_START = 3 };

int IsDevice(uint32_t devType, uint32_t devIndex) {
    return devType == CAN_DEVICE_TYPE && devIndex == CAN_DEVICE_INDEX;
}

int IsChannel(uint32_t devType, uint32_t devIndex, uint32_t channel) {
    return IsDevice(devType, devIndex) && channel == CAN_CHANNEL;
}

// Leaving the started state: frames still queued belong to the old session
// and whoever waits for one must learn that the channel stopped.
void StopChannel(Vbus *bus) {
    QueueClear(&bus->node[VBUS_CHANNEL].queue);
    BusWake(bus, VBUS_CHANNEL);
}

}  // namespace

extern "C" {

CANADAPTER_API uint32_t HMICAN_CALL AdapterOpen(uint32_t devType, uint32_t devIndex, uint32_t) {
    BusLock l;
    Vbus *bus = l.bus;
    if (!IsDevice(devType, devIndex) || BusTakeFailure(bus, FAIL_OPEN)) return 0;
    // The device has one owner at a time, as a hardware adapter does.
    if (bus->state != VBUS_CLOSED) return 0;
    if (!QueueInit(&bus->node[VBUS_CHANNEL].queue)) return 0;
    // A wake meant for an earlier owner's receive loop ends nothing of this one.
    bus->node[VBUS_CHANNEL].wake = 0;
    bus->state = VBUS_OPEN;
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterInit(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                const CanChannelConfig *config) {
    BusLock l;
    Vbus *bus = l.bus;
    if (!IsChannel(devType, devIndex, channel) || !config || BusTakeFailure(bus, FAIL_INIT)) return 0;
    // A running channel must be reset before it takes another bit rate.
    if (bus->state != VBUS_OPEN && bus->state != VBUS_INITIALISED) return 0;
    bus->bitrate = config->Word[4];
    bus->state = VBUS_INITIALISED;
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterStart(uint32_t devType, uint32_t devIndex, uint32_t channel) {
    BusLock l;
    Vbus *bus = l.bus;
    if (!IsChannel(devType, devIndex, channel) || BusTakeFailure(bus, FAIL_START)) return 0;
    if (bus->state == VBUS_STARTED) return 1;
    if (bus->state != VBUS_INITIALISED) return 0;
    bus->state = VBUS_STARTED;
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterReset(uint32_t devType, uint32_t devIndex, uint32_t channel) {
    BusLock l;
    Vbus *bus = l.bus;
    if (!IsChannel(devType, devIndex, channel) || bus->state == VBUS_CLOSED) return 0;
    if (bus->state == VBUS_STARTED) bus->state = VBUS_INITIALISED;
    StopChannel(bus);
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterClose(uint32_t devType, uint32_t devIndex) {
    BusLock l;
    Vbus *bus = l.bus;
    if (!IsDevice(devType, devIndex) || bus->state == VBUS_CLOSED) return 0;
    bus->state = VBUS_CLOSED;
    bus->bitrate = 0;
    StopChannel(bus);
    // Waiters re-check the state before they touch the queue, so it can go now.
    QueueFree(&bus->node[VBUS_CHANNEL].queue);
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterTransmit(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                    const CanMsg *msgs, uint32_t count) {
    BusLock l;
    Vbus *bus = l.bus;
    if (!IsChannel(devType, devIndex, channel) || !msgs || bus->state != VBUS_STARTED) return 0;
    uint32_t sent = 0;
    for (uint32_t i = 0; i < count; i++) {
        // A CAN frame carries at most 8 data bytes; a controller refuses more.
        if (msgs[i].Len > 8) continue;
        BusDeliver(bus, VBUS_CHANNEL, &msgs[i]);
        sent++;
    }
    return sent;
}

CANADAPTER_API int32_t HMICAN_CALL AdapterReceive(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                  CanMsg *msgs, uint32_t capacity, int32_t waitMs) {
    BusLock l;
    Vbus *bus = l.bus;
    if (!IsChannel(devType, devIndex, channel) || bus->state != VBUS_STARTED) return -1;
    if (!msgs || capacity == 0) return 0;
    // A negative wait, as with hardware adapters, means no limit.
    uint32_t wait = waitMs < 0 ? OS_WAIT_FOREVER : static_cast<uint32_t>(waitMs);
    int first = BusWaitFrame(bus, VBUS_CHANNEL, 0, &msgs[0], wait);
    if (first <= 0) return first;
    uint32_t n = 1;
    while (n < capacity && QueuePop(&bus->node[VBUS_CHANNEL].queue, &msgs[n])) n++;
    return static_cast<int32_t>(n);
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterWake(uint32_t devType, uint32_t devIndex, uint32_t channel) {
    BusLock l;
    Vbus *bus = l.bus;
    if (!IsChannel(devType, devIndex, channel)) return 0;
    bus->node[VBUS_CHANNEL].wake = 1;
    BusWake(bus, VBUS_CHANNEL);
    return 1;
}

}  // extern "C"
