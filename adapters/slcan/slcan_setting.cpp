#include "adapters/slcan/slcan_setting.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMaxSerialBaud = 4000000;
const char kForm[] = "slcan:PORT[,serial=BAUD] (PORT: COM5, /dev/ttyACM0 or tcp:HOST:PORT)";

// A decimal number that fills [text, end) exactly, within 1..max.
bool ParseDecimal(const char *text, const char *end, uint32_t max, uint32_t *out) {
    if (text == end || end - text > 10) return false;
    uint64_t v = 0;
    for (const char *p = text; p < end; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (v == 0 || v > max) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool CopyPart(char *out, size_t cap, const char *text, size_t len) {
    if (len >= cap) return false;
    std::memcpy(out, text, len);
    out[len] = '\0';
    return true;
}

int ParseTcp(const char *text, size_t len, SlcanPortName *out, char *reason, size_t cap) {
    // tcp:HOST:PORT; the port is after the last ':' so that the host part
    // stays one piece.
    const char *host = text + 4;
    const char *end = text + len;
    const char *colon = end;
    while (colon > host && colon[-1] != ':') colon--;
    uint32_t tcpPort = 0;
    if (colon == host || colon - 1 == host || !ParseDecimal(colon, end, 65535, &tcpPort)) {
        snprintf(reason, cap, "slcan: \"%.*s\" is not tcp:HOST:PORT with a port of 1..65535", (int)len, text);
        return 0;
    }
    if (!CopyPart(out->host, sizeof out->host, host, static_cast<size_t>(colon - 1 - host))) {
        snprintf(reason, cap, "slcan: the host name is too long");
        return 0;
    }
    out->tcpPort = static_cast<uint16_t>(tcpPort);
    return 1;
}

}  // namespace

int SlcanParsePortName(const char *text, SlcanPortName *out, char *reason, size_t cap) {
    std::memset(out, 0, sizeof *out);
    const size_t len = std::strlen(text);
    if (len == 0) {
        snprintf(reason, cap, "slcan: no port given; the setting is %s", kForm);
        return 0;
    }
    if (len >= 4 && std::strncmp(text, "tcp:", 4) == 0) return ParseTcp(text, len, out, reason, cap);
    if (!CopyPart(out->device, sizeof out->device, text, len)) {
        snprintf(reason, cap, "slcan: the port name is too long");
        return 0;
    }
    return 1;
}

int SlcanParseSetting(const char *text, SlcanSetting *out, char *reason, size_t cap) {
    std::memset(out, 0, sizeof *out);
    out->serialBaud = SLCAN_DEFAULT_SERIAL_BAUD;
    const char *comma = std::strchr(text, ',');
    const size_t portLen = comma ? static_cast<size_t>(comma - text) : std::strlen(text);
    char port[sizeof out->port.device + 8];
    if (!CopyPart(port, sizeof port, text, portLen)) {
        snprintf(reason, cap, "slcan: the port name is too long");
        return 0;
    }
    if (!SlcanParsePortName(port, &out->port, reason, cap)) return 0;
    if (!comma) return 1;
    const char *option = comma + 1;
    const char *end = option + std::strlen(option);
    if (std::strncmp(option, "serial=", 7) != 0 ||
        !ParseDecimal(option + 7, end, kMaxSerialBaud, &out->serialBaud)) {
        snprintf(reason, cap, "slcan: \"%s\" is not serial=BAUD (1..%u); the setting is %s", option,
                 (unsigned)kMaxSerialBaud, kForm);
        return 0;
    }
    return 1;
}
