// What the system says about a network interface that is to carry CAN:
// whether it exists, is a CAN interface, is up, and at which bit rate it runs.
// Bit rates are set by the system (ip link set can0 type can bitrate N), not
// by an unprivileged program; the adapter only reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/bus_backend.h"

// 1: `name` is an existing CAN interface that is up; *ifindex is its index.
// 0: the reason says which of the three it is not.
int ScCheckInterface(const char *name, int *ifindex, BusError *err);

// The interface's bit rate in bit/s as netlink reports it; 0 when it has
// none (vcan, vxcan) or it cannot be read.
uint32_t ScReadBitrate(int ifindex);

// The bit rate in one RTM_NEWLINK answer (IFLA_LINKINFO -> IFLA_INFO_DATA ->
// IFLA_CAN_BITTIMING); 0 when the message carries none. Every length in the
// message is checked against the bytes given.
uint32_t ScParseLinkBitrate(const void *msg, size_t bytes);
