// The host side of the driver: loads the driver library, lays out the host's
// records, starts the driver with PLC_Init and calls it through the callback
// slots it fills, exactly as a panel runtime does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/host_abi.h"
#include "tools/hmihost/driver/dyn_lib.h"

namespace hmihost {

struct HostConfig {
    std::string protocolDir;  // passed as given, trailing separator included
    std::string portName = "CAN1";
    int32_t baudRate = 250000;
    int32_t station = 1;
    int32_t openSet = 0;
};

class DriverHost {
public:
    DriverHost();
    ~DriverHost();
    // Loads the driver library at path.
    bool Load(const std::string &path, std::string &err);
    // PLC_Init's answer: true when it answered 1.
    bool Start(const HostConfig &cfg);
    bool Stop();
    bool Running() const { return running_; }

    // The host's address parser and the driver's conversion; false for a
    // text the parser cannot read or the driver converts to the invalid
    // address.
    // The driver's conversion of an address text. The type letter is taken
    // in either case, as the area names are; a bit only with X and within
    // 0..15 (why says what is wrong; empty when the driver refused it).
    bool Convert(const std::string &text, uint64_t &addr, std::string *why = nullptr);
    // The request callback's answer.
    int32_t Request(uint64_t addr, int32_t direction, uint16_t *words, int32_t count);

private:
    DynLib lib_;
    PlcInitFn init_ = nullptr;
    // The host owns these records and keeps them alive while the driver runs.
    std::unique_ptr<PlcDevice> device_;
    std::unique_ptr<PortRecord> port_;
    std::unique_ptr<PortSettings> settings_;
    std::u16string dir16_;
    InitParam param_{};
    bool running_ = false;
};

std::u16string ToUtf16(const std::string &s);

}  // namespace hmihost
