// A descriptor built on the driver's own records, for tests that link the
// driver's static parts and look inside the context.
#pragma once

#include <cstring>
#include <string>

#include "driver/driver_api.h"
#include "driver/driver_state.h"
#include "tests/support/host_library.h"
#include "tests/support/host_records.h"

namespace drivertest {

// Low words of request addresses: station 1, type letter, area code, 0xFF;
// the high word is the address.
constexpr uint32_t AddrLow(char type, uint32_t area) {
    return 0xFF000000u | (area << 16) | (uint32_t(type) << 8) | 1u;
}
constexpr uint32_t kCdataWord = AddrLow('W', 99);

inline void *const kHostFrameList = reinterpret_cast<void *>(static_cast<uintptr_t>(0x5A5A0020u));

struct Host {
    PlcDevice device;
    PortRecord port;
    PortSettings settings;
    InitParam param;
    std::u16string dir;

    explicit Host(const std::string &fixture) {
        std::memset(&device, 0, sizeof device);
        std::memset(&port, 0, sizeof port);
        std::memset(&settings, 0, sizeof settings);
        std::memset(&param, 0, sizeof param);
        settings.BaudRate = 500000;
        port.Settings = &settings;
        std::memcpy(port.PortName, u"CAN1", 10);
        device.Port = &port;
        device.CallbackSize = 40;
        device.FrameList = kHostFrameList;
        dir = host::ProtocolDirText(std::string(HMICAN_DRIVER_DATA) + "/" + fixture);
        param.ProtocolDir = dir.c_str();
    }

    int32_t Start(std::string *line = nullptr) {
        host::StdoutCapture capture;
        int32_t r = PLC_Init(&device, &param);
        std::string out = capture.Take();
        if (line) *line = out;
        return r;
    }
    int32_t Stop() { return PlcStop(&device, 0); }
    // Through callback slot 4, as the host calls it.
    int32_t Request(uint32_t low, uint32_t address, int32_t direction, uint16_t *words, int32_t count) {
        auto request = reinterpret_cast<RequestCallback>(device.Callbacks[3]);
        return request(&device, low, address, direction, words, count, 0);
    }
    // Copies: on 64-bit builds these host fields are not pointer-aligned.
    DriverContext *Context() const {
        void *p = device.Context;
        return static_cast<DriverContext *>(p);
    }
    void *FrameList() const {
        void *p = device.FrameList;
        return p;
    }
};

}  // namespace drivertest
