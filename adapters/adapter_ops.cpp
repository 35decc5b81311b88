// The adapter operations, written once above every backend. Only device
// type 2, index 0, channel 0 exists; every other address fails. The channel
// walks closed -> open -> initialised -> started; reset brings a started
// channel back to initialised, close to closed from anywhere. Open chooses
// the backend from the bus setting (adapters/bus_setting.h).
//
// The channel lock orders the state changes; frames move without it, so a
// transmit never waits behind a receive that waits for the bus. Close waits
// until every transmit and receive inside the backend has left before the
// backend lets go of its transport.
#include <cstdio>
#include <cstring>

#include "adapters/adapter_tools.h"
#include "adapters/bus_backend.h"
#include "adapters/bus_setting.h"
#include "adapters/channel.h"
#include "can/adapter.h"
#include "os/os.h"

namespace {

enum { FAIL_OPEN = 1, FAIL_INIT = 2, FAIL_START = 3, FAIL_TRANSMIT = 4 };

struct Channel {
    OsMutex lock;
    OsCond idle;  // broadcast when the last user leaves the backend
    int state;
    bool closing;  // close waits for users; nobody opens meanwhile
    const BusBackend *backend;
    void *bus;
    uint32_t kbit;
    uint32_t users;  // transmits and receives inside the backend
    uint32_t failMask;
    BusError lastError;
    AdapterTapFn tap;  // a tool's view of the frames, or null
    void *tapContext;
};

// The identifiers the driver listens to (AdapterListen): handed to each
// backend that opens until the device closes.
struct ListenList {
    BusListen *ids;  // OsAlloc'd, or null
    uint32_t count;
};

Channel *TheChannel() {
    struct Holder {
        Channel ch{};
        Holder() {
            OsCreateMutex(&ch.lock);
            OsCreateCond(&ch.idle);
        }
    };
    static Holder holder;
    return &holder.ch;
}

struct ChannelLock {
    Channel *ch;
    ChannelLock() : ch(TheChannel()) { OsLock(&ch->lock); }
    ~ChannelLock() { OsUnlock(&ch->lock); }
    ChannelLock(const ChannelLock &) = delete;
    ChannelLock &operator=(const ChannelLock &) = delete;
};

int IsDevice(uint32_t devType, uint32_t devIndex) {
    return devType == CAN_DEVICE_TYPE && devIndex == CAN_DEVICE_INDEX;
}

int IsChannel(uint32_t devType, uint32_t devIndex, uint32_t channel) {
    return IsDevice(devType, devIndex) && channel == CAN_CHANNEL;
}

// With the lock held: 0 after noting the reason, for "return Fail(...)".
uint32_t Fail(Channel *ch, const BusError &why) {
    ch->lastError = why;
    return 0;
}

uint32_t NoSuchAddress(Channel *ch, uint32_t devType, uint32_t devIndex, uint32_t channel) {
    BusError e;
    BusFail(&e, "no device type %u index %u channel %u: this adapter serves device type %u, index %u, channel %u",
            devType, devIndex, channel, CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL);
    return Fail(ch, e);
}

uint32_t WrongState(Channel *ch, const char *op, const char *needs) {
    static const char *const kNames[] = {"closed", "open", "initialised", "started"};
    BusError e;
    BusFail(&e, "%s needs %s; the channel is %s", op, needs, kNames[ch->state]);
    return Fail(ch, e);
}

// With the lock held: 1 once, and clears it, if operation op is to fail.
int TakeFailure(Channel *ch, int op) {
    uint32_t bit = 1u << op;
    if (!(ch->failMask & bit)) return 0;
    ch->failMask &= ~bit;
    BusError e;
    BusFail(&e, "operation %d failed on request (AdapterFailNext)", op);
    ch->lastError = e;
    return 1;
}

// With the lock held: the backend named by the setting, opened.
uint32_t OpenBackend(Channel *ch) {
    BusSetting s;
    BusError e;
    if (!BusSettingResolve(&s, &e)) return Fail(ch, e);
    const char *args;
    const BusBackend *b = BusSplitSetting(s.text, s.source, &args, &e);
    if (!b) return Fail(ch, e);
    BusError why;
    std::memset(&why, 0, sizeof why);
    void *bus = b->open(args, &why);
    if (!bus) {
        BusFail(&e, "bus '%s' from %s: %s", s.text, s.source, why.text);
        return Fail(ch, e);
    }
    ch->backend = b;
    ch->bus = bus;
    return 1;
}

// With the lock held: the driver's identifiers go with the device's life;
// a tool's trace of the whole bus lets every identifier through meanwhile.
ListenList gListen;
bool gHearAll;

void ApplyListen(Channel *ch) {
    if (!ch->bus) return;
    if (gHearAll)
        ch->backend->listen(ch->bus, nullptr, 0);
    else
        ch->backend->listen(ch->bus, gListen.ids, gListen.count);
}

void DropListen() {
    OsFree(gListen.ids);
    gListen = ListenList{nullptr, 0};
}

void Leave(Channel *ch) {
    if (--ch->users == 0) OsCondBroadcast(&ch->idle);
}

}  // namespace

void ChannelNoteFailure(const BusError &why) {
    ChannelLock l;
    l.ch->lastError = why;
}

int ChannelStateNow(void) {
    ChannelLock l;
    return l.ch->state;
}

void ChannelFailNext(int operation) {
    ChannelLock l;
    if (operation >= FAIL_OPEN && operation <= FAIL_TRANSMIT) l.ch->failMask |= 1u << operation;
    else if (operation == 0) l.ch->failMask = 0;
}

extern "C" {

CANADAPTER_API uint32_t HMICAN_CALL AdapterOpen(uint32_t devType, uint32_t devIndex, uint32_t) {
    ChannelLock l;
    Channel *ch = l.ch;
    if (!IsDevice(devType, devIndex)) return NoSuchAddress(ch, devType, devIndex, CAN_CHANNEL);
    if (TakeFailure(ch, FAIL_OPEN)) return 0;
    // The device has one owner at a time, as a hardware adapter does.
    if (ch->state != CHANNEL_CLOSED || ch->closing) return WrongState(ch, "open", "a closed device");
    if (!OpenBackend(ch)) return 0;
    ch->state = CHANNEL_OPEN;
    ch->lastError.text[0] = '\0';
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterInit(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                const CanChannelConfig *config) {
    ChannelLock l;
    Channel *ch = l.ch;
    if (!IsChannel(devType, devIndex, channel)) return NoSuchAddress(ch, devType, devIndex, channel);
    if (!config) return Fail(ch, BusError{"initialise needs a channel configuration"});
    if (TakeFailure(ch, FAIL_INIT)) return 0;
    // A running channel must be reset before it takes another bit rate.
    if (ch->state != CHANNEL_OPEN && ch->state != CHANNEL_INITIALISED)
        return WrongState(ch, "initialise", "an open or initialised channel");
    ch->kbit = config->Word[4];
    ch->state = CHANNEL_INITIALISED;
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterStart(uint32_t devType, uint32_t devIndex, uint32_t channel) {
    ChannelLock l;
    Channel *ch = l.ch;
    if (!IsChannel(devType, devIndex, channel)) return NoSuchAddress(ch, devType, devIndex, channel);
    if (TakeFailure(ch, FAIL_START)) return 0;
    if (ch->state == CHANNEL_STARTED) return 1;
    if (ch->state != CHANNEL_INITIALISED) return WrongState(ch, "start", "an initialised channel");
    BusError why;
    std::memset(&why, 0, sizeof why);
    if (!ch->backend->start(ch->bus, ch->kbit, &why)) {
        BusError e;
        BusFail(&e, "start at %u kbit/s on '%s': %s", ch->kbit, ch->backend->name, why.text);
        return Fail(ch, e);
    }
    ch->state = CHANNEL_STARTED;
    // A backend may start and still have something to tell: SocketCAN runs
    // at the rate the system set, which may differ from the configuration's.
    if (why.text[0]) {
        BusError e;
        BusFail(&e, "start at %u kbit/s on '%s': %s", ch->kbit, ch->backend->name, why.text);
        ch->lastError = e;
    }
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterReset(uint32_t devType, uint32_t devIndex, uint32_t channel) {
    ChannelLock l;
    Channel *ch = l.ch;
    if (!IsChannel(devType, devIndex, channel) || ch->state == CHANNEL_CLOSED) return 0;
    if (ch->state == CHANNEL_STARTED) {
        ch->state = CHANNEL_INITIALISED;
        ch->backend->stop(ch->bus);
    }
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterClose(uint32_t devType, uint32_t devIndex) {
    ChannelLock l;
    Channel *ch = l.ch;
    if (!IsDevice(devType, devIndex) || ch->state == CHANNEL_CLOSED) return 0;
    bool started = ch->state == CHANNEL_STARTED;
    ch->state = CHANNEL_CLOSED;
    ch->kbit = 0;
    ch->closing = true;
    if (started) ch->backend->stop(ch->bus);
    while (ch->users) OsCondWait(&ch->idle, &ch->lock, OS_WAIT_FOREVER);
    ch->backend->close(ch->bus);
    ch->backend = nullptr;
    ch->bus = nullptr;
    ch->closing = false;
    DropListen();
    return 1;
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterTransmit(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                    const CanMsg *msgs, uint32_t count) {
    Channel *ch;
    AdapterTapFn tap;
    void *tapContext;
    {
        ChannelLock l;
        ch = l.ch;
        if (!IsChannel(devType, devIndex, channel)) return NoSuchAddress(ch, devType, devIndex, channel);
        if (!msgs) return 0;
        // Refused as a controller that lost the bus refuses: nothing goes out.
        if (TakeFailure(ch, FAIL_TRANSMIT)) return 0;
        if (ch->state != CHANNEL_STARTED) return WrongState(ch, "transmit", "a started channel");
        ch->users++;
        tap = ch->tap;
        tapContext = ch->tapContext;
    }
    uint32_t sent = 0;
    BusError why;
    why.text[0] = '\0';
    for (uint32_t i = 0; i < count; i++) {
        // A CAN frame carries at most 8 data bytes; a controller refuses more.
        if (msgs[i].Len > 8) {
            BusFail(&why, "a frame of %u data bytes (id 0x%X): CAN carries at most 8", msgs[i].Len, msgs[i].Id);
            continue;
        }
        // Traced before it goes out, so that a quick answer never shows first.
        if (tap) tap(tapContext, &msgs[i], 1);
        if (ch->backend->send(ch->bus, &msgs[i], &why)) sent++;
    }
    ChannelLock l;
    Leave(ch);
    if (sent < count) {
        BusError e;
        BusFail(&e, "transmit on '%s': %s", ch->backend ? ch->backend->name : "?", why.text);
        Fail(ch, e);
    }
    return sent;
}

CANADAPTER_API int32_t HMICAN_CALL AdapterReceive(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                  CanMsg *msgs, uint32_t capacity, int32_t waitMs) {
    Channel *ch;
    const BusBackend *b;
    void *bus;
    AdapterTapFn tap;
    void *tapContext;
    {
        ChannelLock l;
        ch = l.ch;
        if (!IsChannel(devType, devIndex, channel) || ch->state != CHANNEL_STARTED) return -1;
        if (!msgs || capacity == 0) return 0;
        b = ch->backend;
        bus = ch->bus;
        ch->users++;
        tap = ch->tap;
        tapContext = ch->tapContext;
    }
    // A negative wait, as with hardware adapters, means no limit.
    uint32_t wait = waitMs < 0 ? OS_WAIT_FOREVER : static_cast<uint32_t>(waitMs);
    BusError why;
    why.text[0] = '\0';
    int first = b->recv(bus, &msgs[0], wait, &why);
    uint32_t n = first == 1 ? 1 : 0;
    while (n > 0 && n < capacity && b->recv(bus, &msgs[n], 0, &why) == 1) n++;
    for (uint32_t i = 0; tap && i < n; i++) tap(tapContext, &msgs[i], 0);
    ChannelLock l;
    Leave(ch);
    // A transport that failed says why until it works again.
    if (first < 0 && why.text[0]) ch->lastError = why;
    if (n > 0) return static_cast<int32_t>(n);
    // A receive that a reset or close released learns that the channel stopped.
    return first < 0 || ch->state != CHANNEL_STARTED ? -1 : 0;
}

// Ends a waiting AdapterReceive at once; with nobody waiting, the next one
// returns at once. Stop uses it so that it is never held by the receive wait.
CANADAPTER_API uint32_t HMICAN_CALL AdapterWake(uint32_t devType, uint32_t devIndex, uint32_t channel) {
    ChannelLock l;
    Channel *ch = l.ch;
    if (!IsChannel(devType, devIndex, channel)) return 0;
    if (ch->bus) ch->backend->wake(ch->bus);
    return 1;
}

// The identifiers the driver listens to, so that the transport drops the
// others before they fill its queue: SocketCAN in the kernel
// (CAN_RAW_FILTER), the others before queueing. Holds until the device
// closes; count 0 takes every identifier again. 0 on a closed device, a
// wrong address or memory short (then every identifier still passes).
CANADAPTER_API uint32_t HMICAN_CALL AdapterListen(uint32_t devType, uint32_t devIndex, uint32_t channel,
                                                  const CanListenId *ids, uint32_t count) {
    ChannelLock l;
    Channel *ch = l.ch;
    if (!IsChannel(devType, devIndex, channel)) return NoSuchAddress(ch, devType, devIndex, channel);
    if (!ch->bus || (count && !ids)) return 0;
    BusListen *copy = count ? static_cast<BusListen *>(OsAlloc(count * sizeof(BusListen))) : nullptr;
    if (count && !copy) {
        ch->backend->listen(ch->bus, nullptr, 0);
        DropListen();
        return 0;
    }
    for (uint32_t i = 0; i < count; i++) copy[i] = BusListen{ids[i].Id, ids[i].Mask};
    DropListen();
    gListen = ListenList{copy, count};
    ApplyListen(ch);
    return 1;
}

// A tool that traces the whole bus (hmihost --trace) has the channel take
// every identifier while on is 1, whatever the driver listens to; the
// driver still acts only on its own. 0 brings the driver's filter back.
CANADAPTER_API void HMICAN_CALL AdapterHearAll(uint32_t on) {
    ChannelLock l;
    gHearAll = on != 0;
    ApplyListen(l.ch);
}

CANADAPTER_API int HMICAN_CALL AdapterChannelState(void) { return ChannelStateNow(); }

CANADAPTER_API void HMICAN_CALL AdapterFailNext(int operation) { ChannelFailNext(operation); }

// This process's bus setting (wins over HMICAN_BUS and canadapter.conf);
// null or "" withdraws it. A tool calls it before the driver opens the
// adapter. 0, with the reason, for a setting no backend serves.
CANADAPTER_API uint32_t HMICAN_CALL AdapterSetBus(const char *setting) {
    ChannelLock l;
    Channel *ch = l.ch;
    BusError e;
    const char *args;
    if (setting && *setting && !BusSplitSetting(setting, "AdapterSetBus", &args, &e)) return Fail(ch, e);
    if (!BusSettingSet(setting, &e)) return Fail(ch, e);
    return 1;
}

// Why the last open, initialise, start or transmit failed, or what a start
// that succeeded had to tell (a bit rate that differs from the system's);
// "" when none has since the last successful open. The text stays valid on the calling thread
// until its next call.
CANADAPTER_API const char *HMICAN_CALL AdapterLastError(void) {
    static thread_local char copy[sizeof(BusError::text)];
    ChannelLock l;
    std::memcpy(copy, l.ch->lastError.text, sizeof copy);
    return copy;
}

// The setting an open would use now, and where it comes from; 0 with the
// reason when it cannot be read. For tools that decide by the bus kind.
CANADAPTER_API uint32_t HMICAN_CALL AdapterBusSetting(char *setting, uint32_t cap) {
    ChannelLock l;
    BusSetting s;
    BusError e;
    if (!setting || cap == 0) return 0;
    if (!BusSettingResolve(&s, &e)) return Fail(l.ch, e);
    std::snprintf(setting, cap, "%s", s.text);
    return 1;
}

// A tool's view of every frame the driver sends (fromDriver 1) and receives
// (0), on any backend; called on the driver's threads. Null ends it.
CANADAPTER_API void HMICAN_CALL AdapterSetTap(AdapterTapFn tap, void *context) {
    ChannelLock l;
    l.ch->tap = tap;
    l.ch->tapContext = context;
}

// Frames the open backend lost to a full queue and frames it refused (not a
// CAN frame the driver may see), since the open; 0 when the device is closed.
CANADAPTER_API uint32_t HMICAN_CALL AdapterBusCounters(uint32_t *dropped, uint32_t *rejected) {
    ChannelLock l;
    Channel *ch = l.ch;
    BusCounters c{0, 0};
    if (ch->bus) ch->backend->counters(ch->bus, &c);
    if (dropped) *dropped = c.dropped;
    if (rejected) *rejected = c.rejected;
    return ch->bus != nullptr;
}

}  // extern "C"
