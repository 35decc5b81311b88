/*
 * Turns bus argument text into a multicast group and port and refuses whatever does not match
 * exactly. One cursor walks the text: Dotted reads the group by way of Decimal, the caller checks
 * the colon, and Decimal reads the port, which must end the string. The result is written only on
 * success, so a refused text leaves *out as it was.
 */
#include "adapters/udp/udp_address.h"

#include <cstring>

namespace {

// Digits only, no sign or spaces, at most max; false otherwise.
bool Decimal(const char *&p, uint32_t max, uint32_t &out) {
    if (*p < '0' || *p > '9') return false;
    uint32_t v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<uint32_t>(*p++ - '0');
        // Checked after each digit, so v cannot wrap before it is refused; 00080 passes as 80, a
        // sixth digit fails.
        if (++digits > 5 || v > max) return false;
    }
    out = v;
    return true;
}

bool Dotted(const char *&p, uint32_t &addr) {
    addr = 0;
    for (int i = 0; i < 4; i++) {
        uint32_t part;
        if (i && *p++ != '.') return false;
        if (!Decimal(p, 255, part)) return false;
        addr = (addr << 8) | part;
    }
    return true;
}

}  // namespace

int UdpParseAddress(const char *args, UdpAddress *out, BusError *err) {
    if (!*args) {
        *out = UdpAddress{UDP_DEFAULT_GROUP, UDP_DEFAULT_PORT};
        return 1;
    }
    const char *p = args;
    uint32_t group, port;
    if (!Dotted(p, group) || *p != ':') {
        BusFail(err, "'%s' is not GROUP:PORT with a dotted IPv4 group, e.g. udp:239.74.163.2:43113", args);
        return 0;
    }
    // Multicast addresses start with the bits 1110: 239 is 0xEF and passes, 240 is 0xF0 and does
    // not.
    if ((group >> 28) != 0xE) {
        BusFail(err, "%u.%u.%u.%u is not an IPv4 multicast group (224.0.0.0 to 239.255.255.255)", group >> 24,
                (group >> 16) & 0xFF, (group >> 8) & 0xFF, group & 0xFF);
        return 0;
    }
    p++;
    if (!Decimal(p, 65535, port) || *p || port == 0) {
        BusFail(err, "the port in '%s' is not a number from 1 to 65535", args);
        return 0;
    }
    *out = UdpAddress{group, static_cast<uint16_t>(port)};
    return 1;
}
