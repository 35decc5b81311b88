// The slcan backend: a USB-CAN adapter (or a serial-to-TCP bridge to one)
// that speaks the ASCII slcan protocol. open sends C (the channel may still
// be open from an earlier user), start sends S<n> and O, stop sends C. Every
// command waits for the device's CR (done) or BEL (refused), so a port with
// no slcan device behind it fails with a reason instead of looking alive.
//
// Receiving needs no thread of its own: recv reads the port itself while it
// waits, cuts the bytes into lines and keeps the frames of one read in a
// small queue for the next calls. Senders take the write lock for one whole
// line, so lines of concurrent senders never interleave.
//
// An slcan adapter has one host: a second one's C would close the first's
// channel. So a port is opened only where no other host holds it: not a node
// or channel of this process (a list of the ports held here), not another
// program (the POSIX port takes the tty exclusively). A device that went away
// (unplugged, a bridge's connection reset) is opened and set up again on the
// next receive or send; meanwhile the reason is the adapter's last error.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "adapters/bus_backend.h"
#include "adapters/bus_listen.h"
#include "adapters/slcan/slcan_codec.h"
#include "adapters/slcan/slcan_port.h"
#include "adapters/slcan/slcan_setting.h"
#include "os/os.h"

namespace {

constexpr uint32_t kOpenAnswerMs = 1000;  // a device that says nothing for this long is not one
constexpr uint32_t kStopAnswerMs = 300;  // the next start waits this long for stop's answer
constexpr uint32_t kReopenPauseMs = 500;  // between attempts to open a device that went away
constexpr int kHeldPortsMax = 16;
constexpr uint32_t kFlushMs = 50;
constexpr size_t kReadChunk = 512;
// One read holds at most kReadChunk / 6 lines ("t0000\r"), and recv reads
// only once the queue is empty; the bound is there for whatever comes.
constexpr uint32_t kQueueDepth = 128;

enum Answer { ANSWER_NONE, ANSWER_OK, ANSWER_REFUSED };

struct SlcanBus {
    SlcanPort *port;  // null only while a device that went away is opened again
    SlcanSetting setting;
    char portText[160];
    char portKey[sizeof(SlcanPortName::device) + sizeof(SlcanPortName::host) + 8];
    OsMutex wakeLock;  // guards port for SlcanWake against the reopen
    bool wakePending;  // a wake that came while there was no port
    uint32_t kbit;     // the rate of the last start
    std::atomic<int> started;  // between start and stop: a reopen sets the channel up again
    uint32_t lastReopen;
    bool reopenTried;
    BusError goneWhy;  // why the device went away, and how the reopen fares
    bool stopAnswerDue;  // stop's C went out without waiting for its answer
    BusListenSet listen;
    OsMutex rxLock;  // one reader of the port at a time; owns reader and queue
    OsMutex txLock;  // one writer of a line at a time
    std::atomic<int> running;
    std::atomic<int> gone;
    SlcanLineReader reader;
    CanMsg queue[kQueueDepth];
    uint32_t head, count;
    Answer answer;  // the first answer since a command went out
    std::atomic<uint32_t> dropped, rejected, overlong, acks, refusals;
};

void Push(SlcanBus *bus, const CanMsg *msg) {
    if (bus->count == kQueueDepth) {
        bus->dropped++;
        return;
    }
    bus->queue[(bus->head + bus->count) % kQueueDepth] = *msg;
    bus->count++;
}

bool Pop(SlcanBus *bus, CanMsg *out) {
    if (bus->count == 0) return false;
    *out = bus->queue[bus->head];
    bus->head = (bus->head + 1) % kQueueDepth;
    bus->count--;
    return true;
}

// The ports this process holds, by name: a second host of one adapter is
// refused before it sends a command.
struct HeldPorts {
    OsMutex lock;
    char key[kHeldPortsMax][sizeof(SlcanBus::portKey)];
    HeldPorts() { OsCreateMutex(&lock); }
};

HeldPorts *TheHeldPorts() {
    static HeldPorts held;
    return &held;
}

bool HoldPort(const char *key) {
    HeldPorts *h = TheHeldPorts();
    OsLock(&h->lock);
    int freeSlot = -1;
    bool taken = false;
    for (int i = 0; i < kHeldPortsMax; i++) {
        if (h->key[i][0] && std::strcmp(h->key[i], key) == 0) taken = true;
        if (!h->key[i][0] && freeSlot < 0) freeSlot = i;
    }
    const bool ok = !taken && freeSlot >= 0;
    if (ok) snprintf(h->key[freeSlot], sizeof h->key[freeSlot], "%s", key);
    OsUnlock(&h->lock);
    return ok;
}

void ReleasePort(const char *key) {
    HeldPorts *h = TheHeldPorts();
    OsLock(&h->lock);
    for (int i = 0; i < kHeldPortsMax; i++)
        if (std::strcmp(h->key[i], key) == 0) {
            h->key[i][0] = '\0';
            break;
        }
    OsUnlock(&h->lock);
}

void OnLine(void *ctx, const char *line, size_t len, bool bel) {
    SlcanBus *bus = static_cast<SlcanBus *>(ctx);
    CanMsg msg;
    const SlcanLineKind kind = bel ? SLCAN_LINE_ERROR : SlcanDecodeLine(line, len, &msg);
    switch (kind) {
    case SLCAN_LINE_FRAME:
        // Frames before the start belong to nobody; frames of identifiers
        // the channel does not listen to never take a place in the queue.
        if (bus->running && BusListenPasses(&bus->listen, msg.Id)) Push(bus, &msg);
        break;
    case SLCAN_LINE_OK:
        if (bus->answer == ANSWER_NONE) bus->answer = ANSWER_OK;
        break;
    case SLCAN_LINE_ERROR:
        if (bus->answer == ANSWER_NONE) bus->answer = ANSWER_REFUSED;
        bus->refusals++;
        break;
    case SLCAN_LINE_TX_ACK:
        bus->acks++;
        break;
    case SLCAN_LINE_GARBAGE:
        bus->rejected++;
        break;
    }
}

void MarkGone(SlcanBus *bus) {
    if (bus->gone.exchange(1)) return;
    bus->reopenTried = false;
    BusFail(&bus->goneWhy, "slcan %s: %s; it is opened again on the next receive or send", bus->portText,
            SlcanPortError(bus->port));
}

// With rxLock held: one read of the port into lines. The port's codes pass
// through (> 0 bytes were taken).
int ReadOnce(SlcanBus *bus, uint32_t waitMs) {
    uint8_t chunk[kReadChunk];
    const int n = SlcanPortRead(bus->port, chunk, sizeof chunk, waitMs);
    if (n == SLCAN_PORT_GONE) MarkGone(bus);
    if (n > 0) {
        SlcanReaderFeed(&bus->reader, chunk, static_cast<size_t>(n), OnLine, bus);
        bus->overlong = bus->reader.dropped;
    }
    return n;
}

int WriteLine(SlcanBus *bus, const char *text, size_t len) {
    OsLock(&bus->txLock);
    const int ok = !bus->gone && SlcanPortWrite(bus->port, text, len);
    OsUnlock(&bus->txLock);
    if (!ok) MarkGone(bus);
    return ok;
}

uint32_t WaitLeftMs(uint32_t start, uint32_t waitMs) {
    if (waitMs == OS_WAIT_FOREVER) return OS_WAIT_FOREVER;
    const uint32_t elapsed = OsTickCount() - start;
    return elapsed >= waitMs ? 0 : waitMs - elapsed;
}

// With rxLock held: sends one command and waits for its answer. A device
// answers C with BEL when its channel is closed already (Lawicel's do), so
// for C either answer means done.
int Command(SlcanBus *bus, const char *cmd, uint32_t waitMs, BusError *err) {
    char line[16];
    const int len = snprintf(line, sizeof line, "%s\r", cmd);
    bus->answer = ANSWER_NONE;
    if (!WriteLine(bus, line, static_cast<size_t>(len))) {
        BusFail(err, "slcan %s: %s", bus->portText, SlcanPortError(bus->port));
        return 0;
    }
    const uint32_t start = OsTickCount();
    while (bus->answer == ANSWER_NONE) {
        const uint32_t left = WaitLeftMs(start, waitMs);
        if (left == 0) break;
        if (ReadOnce(bus, left) == SLCAN_PORT_GONE) {
            BusFail(err, "slcan %s: %s", bus->portText, SlcanPortError(bus->port));
            return 0;
        }
    }
    if (bus->answer == ANSWER_OK || (bus->answer == ANSWER_REFUSED && cmd[0] == 'C')) return 1;
    if (bus->answer == ANSWER_REFUSED)
        BusFail(err, "slcan %s: the device refused the command %s", bus->portText, cmd);
    else
        BusFail(err, "slcan %s: no answer to the command %s within %u ms; is an slcan device at this port?",
                bus->portText, cmd, (unsigned)waitMs);
    return 0;
}

// With rxLock held: a lone CR ends whatever half command an earlier user
// left in the device, so that the next command is read on its own. Its
// answer (CR or BEL, or none) is read and forgotten.
void EndHalfCommand(SlcanBus *bus) {
    if (!WriteLine(bus, "\r", 1)) return;
    const uint32_t start = OsTickCount();
    for (uint32_t left; (left = WaitLeftMs(start, kFlushMs)) > 0;)
        if (ReadOnce(bus, left) == SLCAN_PORT_GONE) return;
}

void SlcanWakePort(SlcanBus *bus) {
    OsLock(&bus->wakeLock);
    if (bus->port)
        SlcanPortWake(bus->port);
    else
        bus->wakePending = true;
    OsUnlock(&bus->wakeLock);
}

void FreeBus(SlcanBus *bus) {
    SlcanPortClose(bus->port);
    if (bus->portKey[0]) ReleasePort(bus->portKey);
    BusListenFree(&bus->listen);
    OsDestroyMutex(&bus->rxLock);
    OsDestroyMutex(&bus->txLock);
    OsDestroyMutex(&bus->wakeLock);
    OsFree(bus);
}

// With rxLock held: S<n> and O, the channel's part of a start.
int OpenChannel(SlcanBus *bus, uint32_t kbit, uint32_t answerMs, BusError *err) {
    const int code = SlcanBitrateCode(kbit);
    if (code < 0) {
        BusFail(err, "slcan: %u kbit/s is not a bit rate of slcan (10, 20, 50, 100, 125, 250, 500, 800, 1000)",
                (unsigned)kbit);
        return 0;
    }
    char setRate[4] = {'S', static_cast<char>('0' + code), '\0', '\0'};
    // Frames may follow O's answer at once, in the same read: they belong
    // to this session, so it counts as running from the O on.
    int ok = Command(bus, setRate, answerMs, err);
    bus->running = ok;
    ok = ok && Command(bus, "O", answerMs, err);
    bus->running = ok;
    return ok;
}

// With rxLock held: a device that went away, opened and set up again (C,
// and S<n> O when the channel was started); 1 when it is back.
int Revive(SlcanBus *bus, BusError *err) {
    if (!bus->gone) return 1;
    const uint32_t now = OsTickCount();
    if (bus->reopenTried && now - bus->lastReopen < kReopenPauseMs) {
        if (err) *err = bus->goneWhy;
        return 0;
    }
    bus->reopenTried = true;
    bus->lastReopen = now;
    char reason[sizeof err->text];
    OsLock(&bus->txLock);
    OsLock(&bus->wakeLock);
    SlcanPortClose(bus->port);
    bus->port = nullptr;
    OsUnlock(&bus->wakeLock);
    SlcanPort *port = nullptr;
    const int opened = SlcanPortOpen(&port, &bus->setting.port, bus->setting.serialBaud, reason, sizeof reason);
    OsLock(&bus->wakeLock);
    bus->port = port;
    if (port && bus->wakePending) SlcanPortWake(port);
    bus->wakePending = false;
    OsUnlock(&bus->wakeLock);
    OsUnlock(&bus->txLock);
    if (!opened) {
        BusFail(&bus->goneWhy, "slcan %s went away and cannot be opened again: %s", bus->portText, reason);
        if (err) *err = bus->goneWhy;
        return 0;
    }
    bus->head = bus->count = 0;
    bus->running = 0;
    bus->stopAnswerDue = false;
    SlcanReaderReset(&bus->reader);
    bus->gone = 0;
    BusError why;
    EndHalfCommand(bus);
    int ok = Command(bus, "C", kOpenAnswerMs, &why) && (!bus->started || OpenChannel(bus, bus->kbit, kOpenAnswerMs, &why));
    if (!ok) {
        BusFail(&bus->goneWhy, "slcan %s is back but cannot be set up again: %s", bus->portText, why.text);
        if (err) *err = bus->goneWhy;
        bus->gone = 1;
        return 0;
    }
    return 1;
}

void *SlcanOpen(const char *args, BusError *err) {
    SlcanSetting setting;
    char reason[sizeof err->text];
    if (!SlcanParseSetting(args, &setting, reason, sizeof reason)) {
        BusFail(err, "%s", reason);
        return nullptr;
    }
    SlcanBus *bus = static_cast<SlcanBus *>(OsAlloc(sizeof(SlcanBus)));
    if (!bus) {
        BusFail(err, "slcan: memory short");
        return nullptr;
    }
    snprintf(bus->portText, sizeof bus->portText, "%s", args);
    bus->setting = setting;
    OsCreateMutex(&bus->rxLock);
    OsCreateMutex(&bus->txLock);
    OsCreateMutex(&bus->wakeLock);
    BusListenInit(&bus->listen);
    char key[sizeof bus->portKey];
    if (setting.port.device[0])
        snprintf(key, sizeof key, "%s", setting.port.device);
    else
        snprintf(key, sizeof key, "tcp:%s:%u", setting.port.host, (unsigned)setting.port.tcpPort);
    if (!HoldPort(key)) {
        BusFail(err, "slcan %s: this program holds the adapter already (an slcan adapter has one host; a "
                     "second node needs a second adapter on the same CAN bus)", args);
        FreeBus(bus);
        return nullptr;
    }
    std::memcpy(bus->portKey, key, sizeof key);
    if (!SlcanPortOpen(&bus->port, &setting.port, setting.serialBaud, reason, sizeof reason)) {
        BusFail(err, "slcan: %s", reason);
        FreeBus(bus);
        return nullptr;
    }
    // The channel may still be open from an earlier user of the adapter.
    OsLock(&bus->rxLock);
    EndHalfCommand(bus);
    const int ok = Command(bus, "C", kOpenAnswerMs, err);
    OsUnlock(&bus->rxLock);
    if (!ok) {
        FreeBus(bus);
        return nullptr;
    }
    return bus;
}

int SlcanStart(void *handle, uint32_t kbit, BusError *err) {
    SlcanBus *bus = static_cast<SlcanBus *>(handle);
    OsLock(&bus->rxLock);
    int ok = Revive(bus, err);
    // Stop's C went out without waiting; its answer comes before this
    // start's commands are paired with theirs.
    if (ok && bus->stopAnswerDue) {
        bus->answer = ANSWER_NONE;
        const uint32_t start = OsTickCount();
        for (uint32_t left; bus->answer == ANSWER_NONE && (left = WaitLeftMs(start, kStopAnswerMs)) > 0;)
            if (ReadOnce(bus, left) == SLCAN_PORT_GONE) break;
        bus->stopAnswerDue = false;
    }
    // A wake meant for the last session, and whatever the device said
    // since, are not this session's.
    for (int i = 0; ok && i < 16 && ReadOnce(bus, 0) != SLCAN_PORT_IDLE; i++) {
    }
    bus->head = bus->count = 0;
    ok = ok && OpenChannel(bus, kbit, kOpenAnswerMs, err);
    if (ok) {
        bus->kbit = kbit;
        bus->started = 1;
    }
    OsUnlock(&bus->rxLock);
    return ok;
}

// Stop sends C and does not wait for the answer, so that it ends within its
// bound whether the device answers or not; the next start takes the answer.
void SlcanStop(void *handle) {
    SlcanBus *bus = static_cast<SlcanBus *>(handle);
    bus->running = 0;
    bus->started = 0;
    SlcanWakePort(bus);
    OsLock(&bus->rxLock);
    if (!bus->gone && WriteLine(bus, "C\r", 2)) bus->stopAnswerDue = true;
    bus->head = bus->count = 0;
    SlcanReaderReset(&bus->reader);
    OsUnlock(&bus->rxLock);
}

void SlcanClose(void *handle) { FreeBus(static_cast<SlcanBus *>(handle)); }

int SlcanSend(void *handle, const CanMsg *msg, BusError *err) {
    SlcanBus *bus = static_cast<SlcanBus *>(handle);
    char line[SLCAN_FRAME_TEXT];
    const size_t len = SlcanEncodeFrame(msg, line);
    if (len == 0) {
        BusFail(err, "slcan: identifier 0x%X does not fit a %s frame", (unsigned)msg->Id,
                msg->Extended ? "29-bit" : "11-bit");
        return 0;
    }
    if (bus->gone) {
        // A receiver that found the device gone is setting it up already;
        // otherwise the sender does.
        OsLock(&bus->rxLock);
        Revive(bus, nullptr);
        OsUnlock(&bus->rxLock);
        if (bus->gone) {
            if (err) *err = bus->goneWhy;
            return 0;
        }
    }
    if (!WriteLine(bus, line, len)) {
        BusFail(err, "slcan %s: %s", bus->portText, bus->goneWhy.text);
        return 0;
    }
    return 1;
}

int SlcanRecv(void *handle, CanMsg *out, uint32_t waitMs, BusError *err) {
    SlcanBus *bus = static_cast<SlcanBus *>(handle);
    const uint32_t start = OsTickCount();
    OsLock(&bus->rxLock);
    int result = 0;
    bool timeUp = false;
    for (;;) {
        if (bus->gone && !Revive(bus, err)) {
            result = -1;
            break;
        }
        if (!bus->running) {
            result = -1;
            break;
        }
        if (Pop(bus, out)) {
            result = 1;
            break;
        }
        // The wait holds whatever the device sends: a stream of bytes that
        // are no frame ends it in time as silence does. At least one read
        // is made, so a wait of 0 still takes what is there.
        if (timeUp) break;
        // A wake from outside ends the wait; idle before the time is up is
        // a stray wake-up of poll.
        if (ReadOnce(bus, WaitLeftMs(start, waitMs)) == SLCAN_PORT_WOKEN) break;
        timeUp = WaitLeftMs(start, waitMs) == 0;
    }
    OsUnlock(&bus->rxLock);
    return result;
}

void SlcanWake(void *handle) { SlcanWakePort(static_cast<SlcanBus *>(handle)); }

void SlcanListen(void *handle, const BusListen *ids, uint32_t count) {
    BusListenAssign(&static_cast<SlcanBus *>(handle)->listen, ids, count);
}

void SlcanCounters(void *handle, BusCounters *out) {
    SlcanBus *bus = static_cast<SlcanBus *>(handle);
    out->dropped = bus->dropped;
    out->rejected = bus->rejected + bus->overlong;
}

}  // namespace

extern const BusBackend kSlcanBackend = {
    "slcan",
    "slcan:PORT[,serial=BAUD]",
    SlcanOpen,
    SlcanStart,
    SlcanStop,
    SlcanClose,
    SlcanSend,
    SlcanRecv,
    SlcanWake,
    SlcanCounters,
    SlcanOpen,
    SlcanListen,
};
