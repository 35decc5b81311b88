// The byte pipe under the slcan backend: a serial port (a COM port on
// Windows, a tty on Linux) or a TCP connection to a serial-to-network bridge.
// One platform file implements it (slcan_port_posix.cpp, slcan_port_win32.cpp).
// A reader may wait while other threads write; writes are not interleaved by
// the port itself, the caller keeps one writer at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct SlcanPort;

constexpr uint32_t SLCAN_DEFAULT_SERIAL_BAUD = 115200;

// What SlcanPortRead saw.
enum {
    SLCAN_PORT_GONE = -1,  // the device went away (unplugged, EOF, reset connection)
    SLCAN_PORT_IDLE = 0,   // nothing arrived in time
    SLCAN_PORT_WOKEN = -2, // SlcanPortWake ended the wait
};

// A port name as the setting gives it: "tcp:HOST:PORT" or a device name.
struct SlcanPortName {
    char     device[128];  // COM5, /dev/ttyACM0; empty for TCP
    char     host[128];    // TCP only
    uint16_t tcpPort;      // TCP only
};

// Splits the name; 0 and a reason when it is empty or the TCP form is wrong.
int SlcanParsePortName(const char *text, SlcanPortName *out, char *reason, size_t reasonCap);

// Opens and configures the port (serial lines: 8N1, no flow control, raw,
// at serialBaud). 0 and a reason on failure, e.g. a path that is no serial port.
int  SlcanPortOpen(SlcanPort **port, const SlcanPortName *name, uint32_t serialBaud,
                   char *reason, size_t reasonCap);
void SlcanPortClose(SlcanPort *port);
// Writes all n bytes; 0 when the device is gone.
int  SlcanPortWrite(SlcanPort *port, const void *data, size_t n);
// Waits up to waitMs (UINT32_MAX: no limit) for bytes; answers how many were
// read (> 0) or one of the codes above.
int  SlcanPortRead(SlcanPort *port, void *buf, size_t cap, uint32_t waitMs);
// Ends a waiting SlcanPortRead, or makes the next one return at once.
void SlcanPortWake(SlcanPort *port);
// Why the last call failed ("" when it did not).
const char *SlcanPortError(const SlcanPort *port);
