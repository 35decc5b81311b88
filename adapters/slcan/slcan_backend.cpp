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
#include <atomic>
#include <cstdio>
#include <cstring>

#include "adapters/bus_backend.h"
#include "adapters/slcan/slcan_codec.h"
#include "adapters/slcan/slcan_port.h"
#include "adapters/slcan/slcan_setting.h"
#include "os/os.h"

namespace {

constexpr uint32_t kOpenAnswerMs = 1000;  // a device that says nothing for this long is not one
constexpr uint32_t kStopAnswerMs = 300;
constexpr uint32_t kFlushMs = 50;
constexpr size_t kReadChunk = 512;
// One read holds at most kReadChunk / 6 lines ("t0000\r"), and recv reads
// only once the queue is empty; the bound is there for whatever comes.
constexpr uint32_t kQueueDepth = 128;

enum Answer { ANSWER_NONE, ANSWER_OK, ANSWER_REFUSED };

struct SlcanBus {
    SlcanPort *port;
    char portText[160];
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

void OnLine(void *ctx, const char *line, size_t len, bool bel) {
    SlcanBus *bus = static_cast<SlcanBus *>(ctx);
    CanMsg msg;
    const SlcanLineKind kind = bel ? SLCAN_LINE_ERROR : SlcanDecodeLine(line, len, &msg);
    switch (kind) {
    case SLCAN_LINE_FRAME:
        // Frames before the start belong to nobody.
        if (bus->running) Push(bus, &msg);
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

void MarkGone(SlcanBus *bus) { bus->gone = 1; }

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

uint32_t Remaining(uint32_t start, uint32_t waitMs) {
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
        const uint32_t left = Remaining(start, waitMs);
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
    for (uint32_t left; (left = Remaining(start, kFlushMs)) > 0;)
        if (ReadOnce(bus, left) == SLCAN_PORT_GONE) return;
}

void FreeBus(SlcanBus *bus) {
    SlcanPortClose(bus->port);
    OsDestroyMutex(&bus->rxLock);
    OsDestroyMutex(&bus->txLock);
    OsFree(bus);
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
    OsCreateMutex(&bus->rxLock);
    OsCreateMutex(&bus->txLock);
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
    const int code = SlcanBitrateCode(kbit);
    if (code < 0) {
        BusFail(err, "slcan: %u kbit/s is not a bit rate of slcan (10, 20, 50, 100, 125, 250, 500, 800, 1000)",
                (unsigned)kbit);
        return 0;
    }
    char setRate[4] = {'S', static_cast<char>('0' + code), '\0', '\0'};
    OsLock(&bus->rxLock);
    // A wake meant for the last session, and whatever the device said
    // since, are not this session's.
    for (int i = 0; i < 16 && ReadOnce(bus, 0) != SLCAN_PORT_IDLE; i++) {
    }
    bus->head = bus->count = 0;
    // Frames may follow O's answer at once, in the same read: they belong
    // to this session, so it counts as running from the O on.
    int ok = Command(bus, setRate, kOpenAnswerMs, err);
    bus->running = ok;
    ok = ok && Command(bus, "O", kOpenAnswerMs, err);
    bus->running = ok;
    OsUnlock(&bus->rxLock);
    return ok;
}

void SlcanStop(void *handle) {
    SlcanBus *bus = static_cast<SlcanBus *>(handle);
    bus->running = 0;
    SlcanPortWake(bus->port);
    OsLock(&bus->rxLock);
    // Waiting for the answer keeps the next start's commands paired with
    // their own answers.
    if (!bus->gone) Command(bus, "C", kStopAnswerMs, nullptr);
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
    if (!WriteLine(bus, line, len)) {
        BusFail(err, "slcan %s: %s", bus->portText, SlcanPortError(bus->port));
        return 0;
    }
    return 1;
}

int SlcanRecv(void *handle, CanMsg *out, uint32_t waitMs) {
    SlcanBus *bus = static_cast<SlcanBus *>(handle);
    const uint32_t start = OsTickCount();
    OsLock(&bus->rxLock);
    int result = 0;
    for (;;) {
        if (!bus->running || bus->gone) {
            result = -1;
            break;
        }
        if (Pop(bus, out)) {
            result = 1;
            break;
        }
        const int n = ReadOnce(bus, Remaining(start, waitMs));
        if (n == SLCAN_PORT_IDLE || n == SLCAN_PORT_WOKEN) {
            // Idle before the time is up only after a stray wake-up of
            // poll; a wake from outside ends the wait.
            if (n == SLCAN_PORT_WOKEN || Remaining(start, waitMs) == 0) break;
        }
    }
    OsUnlock(&bus->rxLock);
    return result;
}

void SlcanWake(void *handle) { SlcanPortWake(static_cast<SlcanBus *>(handle)->port); }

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
};
