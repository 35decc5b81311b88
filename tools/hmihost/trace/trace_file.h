// The trace files of a session: every frame on the bus, both directions,
// written as the file's extension asks: .pcap and .pcapng for Wireshark,
// anything else a candump log with python-can's direction mark (" T" for the
// frames the driver sent, " R" for the frames it received).
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "tools/hmihost/bus/can_frame_text.h"

namespace hmihost {

class TraceFile {
public:
    virtual ~TraceFile() = default;
    // micros: wall-clock time since the epoch.
    void Write(uint64_t micros, const CanFrame &f, bool fromDriver);

protected:
    // The file's bytes for one frame.
    virtual std::string Record(uint64_t micros, const CanFrame &f, bool fromDriver) const = 0;
    std::ofstream out_;
    friend std::unique_ptr<TraceFile> OpenTraceFile(const std::string &, const std::string &, std::string &);
};

// Opens (truncates) path; iface is the interface name the file records. Null
// with err when the file cannot be written.
std::unique_ptr<TraceFile> OpenTraceFile(const std::string &path, const std::string &iface, std::string &err);

// "(1436509052.249713) can0 123#11223344 T"
std::string CandumpLogLine(uint64_t micros, const std::string &iface, const CanFrame &f, bool fromDriver);

}  // namespace hmihost
