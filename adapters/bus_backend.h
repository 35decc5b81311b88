// One transport behind the adapter library's operations. The library keeps
// the channel's states and rules (adapters/adapter_ops.cpp) once, above every
// backend; a backend only moves frames over its transport. Each transport is
// one const BusBackend in the table of adapters/bus_table.cpp, chosen by the
// setting's name (the text before the first ':').
//
// Calls the library makes, and what a backend may rely on:
// - open, start, stop and close come one at a time, in the order
//   open (start stop)* close, from whatever thread the caller uses;
// - send and recv run on any number of threads at once, between a
//   successful start and the matching stop, and also while stop runs: stop
//   must release a waiting recv at once; close comes only after every send
//   and recv has returned;
// - wake may come at any time between open and close, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "can/can_msg.h"

// Why an operation failed, in words a person setting up a panel can act on.
struct BusError {
    char text[256];
};

// Formats the reason into err (printf-style, cut to fit); err may be null.
void BusFail(BusError *err, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Frames a backend refused or lost, for tools and tests.
struct BusCounters {
    uint32_t dropped;   // lost because a receive queue was full
    uint32_t rejected;  // arrived but were not a CAN frame the driver may see
};

// One identifier the channel listens to: a frame matches when
// (frame id & mask) == (id & mask), standard or extended alike.
struct BusListen {
    uint32_t id;
    uint32_t mask;
};

// 1 when id passes one of the count entries (or count is 0).
int BusListens(const BusListen *ids, uint32_t count, uint32_t id);

struct BusBackend {
    const char *name;  // the setting's name: "virtual", "udp", ...
    const char *form;  // the setting's form, for messages: "udp[:GROUP:PORT]"
    // Opens the transport that args (the text after "name:", "" when none)
    // describes: the bus handle, or null with the reason in err.
    void *(*open)(const char *args, BusError *err);
    // Starts taking part in the bus at kbit kbit/s (the channel
    // configuration's word); 1, or 0 with the reason. Frames that arrived
    // before the start are not handed on.
    int (*start)(void *bus, uint32_t kbit, BusError *err);
    // Stops taking part: queued frames are dropped, waiting receivers leave.
    void (*stop)(void *bus);
    void (*close)(void *bus);
    // Puts one frame (Len <= 8) on the bus; 1, or 0 with the reason.
    int (*send)(void *bus, const CanMsg *msg, BusError *err);
    // The next frame from another node within waitMs (OS_WAIT_FOREVER: no
    // limit; 0: only what is there), whatever else arrives meanwhile: 1 a
    // frame, 0 none in time or woken, -1 the bus stopped or the transport
    // failed (then with the reason in err, where the backend knows one).
    int (*recv)(void *bus, CanMsg *out, uint32_t waitMs, BusError *err);
    // Ends a waiting recv at once (it answers 0); with nobody waiting the
    // next recv answers 0 at once, one time.
    void (*wake)(void *bus);
    // Fills the counts since open.
    void (*counters)(void *bus, BusCounters *out);
    // A node of a tool's own beside the driver's channel (AdapterNodeOpen),
    // then driven through start, stop, close, send, recv and wake as the
    // channel is. How it takes part is the transport's: the virtual bus
    // gives it a peer of its own, UDP and SocketCAN a socket of their own;
    // slcan opens the adapter only where no other host holds it (this
    // process's channel or another program), since an slcan adapter has
    // one host and a second one's commands would close the first's channel.
    // Null with the reason when the node cannot take part.
    void *(*openNode)(const char *args, BusError *err);
    // The identifiers the channel listens to (count 0: every one): the
    // transport drops the others before they queue, in the kernel where
    // it can. Called between open and close; holds from then on.
    void (*listen)(void *bus, const BusListen *ids, uint32_t count);
};

// The backend of that name (len characters), or null.
const BusBackend *BusFindBackend(const char *name, size_t len);
// The backend a setting ("udp:239.74.163.2:43113") names and the text after
// its "name:" ("" when none); null with the reason (source says where the
// setting came from) when no backend has that name.
const BusBackend *BusSplitSetting(const char *setting, const char *source, const char **args, BusError *err);
// "virtual, udp, ...": the forms of the settings the table knows, for messages.
void BusBackendForms(char *out, size_t cap);
