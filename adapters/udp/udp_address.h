// The text after "udp:" : empty for python-can's IPv4 group 239.74.163.2 and
// port 43113, or GROUP:PORT with a dotted IPv4 multicast group
// (224.0.0.0 - 239.255.255.255) and a port from 1 to 65535.
#pragma once

#include <cstdint>

#include "adapters/bus_backend.h"

constexpr uint32_t UDP_DEFAULT_GROUP = (239u << 24) | (74u << 16) | (163u << 8) | 2u;
constexpr uint16_t UDP_DEFAULT_PORT = 43113;

struct UdpAddress {
    uint32_t group;  // host byte order
    uint16_t port;
};

// 1, or 0 with the reason.
int UdpParseAddress(const char *args, UdpAddress *out, BusError *err);
