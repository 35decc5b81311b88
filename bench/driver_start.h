// A host's start of the driver linked in, for the benchmarks: a descriptor
// on a protocol directory, PLC_Init with the start-up line kept off the
// benchmark's output, and a stop that does not wait for the receive
// thread's next pass.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "adapters/virtual/vbus_peer.h"
#include "driver/driver_api.h"

namespace bench {

// Standard output to /dev/null for one scope.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

struct DriverStart {
    PlcDevice device{};
    PortRecord port{};
    PortSettings settings{};
    InitParam param{};
    std::u16string dir;

    explicit DriverStart(std::u16string protocolDir) : dir(std::move(protocolDir)) {
        settings.BaudRate = 500000;
        port.Settings = &settings;
        std::memcpy(port.PortName, u"CAN1", 10);
        device.Port = &port;
        device.CallbackSize = 40;
        param.ProtocolDir = dir.c_str();
    }

    int32_t Start() {
        QuietStdout quiet;
        return PLC_Init(&device, &param);
    }

    // True once the receive thread has the channel started (bounded).
    bool WaitRunning() {
        for (int i = 0; i < 400 && VbusChannelState() != 3; ++i) usleep(5000);
        return VbusChannelState() == 3;
    }

    // A frame on the bus ends the receive thread's wait at once.
    int32_t Stop() {
        const int peer = VbusPeerOpen();
        CanMsg wake;
        std::memset(&wake, 0, sizeof wake);
        wake.Id = 0x7FE;
        if (peer) VbusPeerSend(peer, &wake);
        const int32_t r = PlcStop(&device, 0);
        if (peer) VbusPeerClose(peer);
        return r;
    }
};

}  // namespace bench
