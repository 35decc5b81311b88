// CanMsg, the adapter's record, to and from the kernel's struct can_frame.
#pragma once

#include <cstddef>

#include <linux/can.h>

#include "adapters/bus_backend.h"
#include "can/can_msg.h"

// 1: *out is the frame to write; 0: msg cannot go on a CAN bus (more than 8
// bytes, or an identifier too wide for its format), and the reason says so.
int ScEncodeFrame(const CanMsg *msg, can_frame *out, BusError *err);

// 1: the `bytes` read from the socket are a data or remote frame and *out
// holds it; 0: they are something the driver must not see as data (an error
// frame, a CAN FD frame, a short read, a length above 8).
int ScDecodeFrame(const void *frame, size_t bytes, CanMsg *out);
