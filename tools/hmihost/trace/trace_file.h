// The trace files of a session: every frame on the bus, both directions,
// written as the file's extension asks: .pcap and .pcapng for Wireshark,
// .asc the ASCII log of can-utils' log2asc and python-can (Tx for the frames
// the driver sent, Rx for the others), .log a candump log with python-can's
// direction mark (" T" for the frames the driver sent, " R" for the others).
// Any other name is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/hmihost/bus/can_frame_text.h"

namespace hmihost {

class TraceFile {
public:
    virtual ~TraceFile();
    // micros: wall-clock time since the epoch.
    void Write(uint64_t micros, const CanFrame &f, bool fromDriver);

protected:
    // The file's bytes for one frame, and before the first one.
    virtual std::string Record(uint64_t micros, const CanFrame &f, bool fromDriver) const = 0;
    virtual std::string Header() const { return ""; }
    FILE *out_ = nullptr;
    friend std::unique_ptr<TraceFile> OpenTraceFile(const std::string &, const std::string &, std::string &);
};

// Opens (truncates) path; iface is the interface name the file records. Null
// with err when the file cannot be written or its extension is not known; a
// symbolic link, a FIFO or a device is refused (output_file.h).
std::unique_ptr<TraceFile> OpenTraceFile(const std::string &path, const std::string &iface, std::string &err);

// "   0.020000 1  581             Rx   d 8 43 00 20 00 B0 04 00 00", micros
// counted from the start of the file.
std::string AscLine(uint64_t micros, const CanFrame &f, bool fromDriver);
// The known extensions, for a message: ".log, .asc, .pcap, .pcapng".
std::string TraceExtensions();

// "(1436509052.249713) can0 123#11223344 T"
std::string CandumpLogLine(uint64_t micros, const std::string &iface, const CanFrame &f, bool fromDriver);

}  // namespace hmihost
