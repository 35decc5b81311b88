// The driver's private context and the module-wide state of one loaded
// library: one library serves one running descriptor at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "can/can_link.h"
#include "driver/host_abi.h"
#include "os/os.h"
#include "request/request.h"

constexpr int DEVICE_NAME_BYTES = 64;

// Hung on PlcDevice.Context while running. The receive side's records
// (receive thread, last-frame table, sessions, control and lamp bytes) live
// in the CanLink, the request side's (CTRL values, status-area frame and
// lock) in the RequestState.
struct DriverContext {
    CanLink     *Link;
    RequestState Request;
    FrameDef    *FrameList;                     // the loaded definitions, the driver's own
    void        *SavedFrameList;                // the host's FrameList from before the start
    char         DeviceName[DEVICE_NAME_BYTES]; // lower-cased; unterminated when full
    int32_t      RequestPrepared;
};

// Where the one instance of this library stands. Requests are served only
// while RUNNING; STOPPING keeps late requests out while stop drains the ones
// already inside.
enum DriverPhase : int32_t {
    PHASE_IDLE = 0,
    PHASE_STARTING = 1,
    PHASE_RUNNING = 2,
    PHASE_STOPPING = 3,
};

struct DriverModule {
    std::atomic<int32_t>        Phase;
    std::atomic<PlcDevice *>     Owner;    // the descriptor of the running instance
    std::atomic<DriverContext *> Context;  // what requests use; never the host's field
    std::atomic<int32_t>        InFlight; // requests inside the driver
};

DriverModule &Module();

// The request guard. EnterRequest answers the context of the running
// instance of this descriptor and counts the caller in, or null (and counts
// nothing) when there is none or a stop has begun. Every non-null answer is
// paired with one LeaveRequest.
DriverContext *EnterRequest(PlcDevice *device);
void LeaveRequest(void);
// Called by stop after the phase left RUNNING: returns once every request
// that got in has left.
void WaitRequestsDrained(void);

