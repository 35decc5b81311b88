// The sockets of one UDP bus node, the platform's part: a receiving socket
// bound to the port and joined to the group, a separate sending socket (its
// source address and port mark our own datagrams, which multicast loopback
// brings back), and a wake-up that ends a wait at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/bus_backend.h"
#include "adapters/udp/udp_address.h"
#include "adapters/udp/udp_codec.h"

struct UdpSockets;

// Null with the reason.
UdpSockets *UdpSocketsOpen(const UdpAddress &addr, BusError *err);
void UdpSocketsClose(UdpSockets *s);

// One datagram to the group; 1, or 0 with the reason. Any number of threads.
int UdpSendDatagram(UdpSockets *s, const uint8_t *data, size_t len, BusError *err);

struct UdpDatagram {
    uint8_t bytes[UDP_DATAGRAM_MAX];
    size_t len;
    bool truncated;  // longer than bytes: not one of ours or python-can's
    bool own;        // sent by this node's sending socket
};

// 1 a datagram taken, 0 none queued, -1 the socket failed. Never blocks.
int UdpTakeDatagram(UdpSockets *s, UdpDatagram *out);

enum UdpWaitResult { UDP_FAILED = -1, UDP_TIMEOUT = 0, UDP_READABLE = 1, UDP_WOKEN = 2 };

// Blocks (never polls) until a datagram may be there, a wake comes or
// timeoutMs (OS_WAIT_FOREVER: no limit) has passed. A datagram that arrived
// after the last UdpTakeDatagram always ends the wait.
UdpWaitResult UdpWaitReadable(UdpSockets *s, uint32_t timeoutMs);
// Ends one wait at once; with nobody waiting, the next one.
void UdpWakeWaiter(UdpSockets *s);
// Drops the datagrams queued so far and a pending wake.
void UdpDiscardPending(UdpSockets *s);
// Datagrams the system dropped because the receive buffer was full, where
// it tells (Linux); 0 elsewhere.
uint32_t UdpSystemDrops(UdpSockets *s);
// Seconds since 1970 on the wall clock, for the datagram's timestamp.
double UdpWallSeconds(void);
