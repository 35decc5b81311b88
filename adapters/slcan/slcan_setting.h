// The slcan setting after "slcan:": PORT[,serial=BAUD], PORT being a device
// name (COM5, /dev/ttyACM0) or tcp:HOST:PORT.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/slcan/slcan_port.h"

struct SlcanSetting {
    SlcanPortName port;
    uint32_t      serialBaud;  // the serial line's rate; ignored over TCP
};

// 1, or 0 with a reason that names what is wrong.
int SlcanParseSetting(const char *text, SlcanSetting *out, char *reason, size_t reasonCap);
