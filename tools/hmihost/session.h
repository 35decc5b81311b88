// One run of the tool: the driver, the simulated devices and the trace, and
// the commands the user gives.
#pragma once

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/hmicheck/request_notes.h"
#include "tools/hmihost/command.h"
#include "tools/hmihost/driver_host.h"
#include "tools/hmihost/sim_engine.h"
#include "tools/hmihost/vbus_port.h"

namespace hmihost {

struct SessionOptions {
    HostConfig host;
    std::string libPath;    // empty: beside the program
    std::string simPath;    // empty: no simulation
    std::string tracePath;  // empty: no trace; "-": live view on standard output
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitRequestFailed = 1;
constexpr int kExitUsage = 2;

class Session {
public:
    Session(std::ostream &out, std::ostream &err) : out_(out), err_(err) {}
    ~Session();
    // Loads the libraries and the simulation, opens the trace and starts the
    // driver; false after a one-line message on err.
    bool Open(const SessionOptions &opts);
    // Runs one command; false when the session should end.
    bool Run(const Command &c);
    void Close();
    int ExitStatus() const;
    // Marks a usage error found outside Run (a bad command line).
    void UsageError() { usageError_ = true; }
    // At a prompt a mistake is reported and the session goes on.
    void SetInteractive(bool on) { interactive_ = on; }

private:
    bool OpenParts(const SessionOptions &opts);
    void AwaitBusReady();
    void AwaitTraceQuiet();
    bool StartDriver();
    bool DoRequest(const Command &c, int32_t direction);
    void DoCheck();
    void DoWatch(const Command &c);
    void Print(const std::string &line);
    void Problem(const std::string &line);
    void Trace(const CanFrame &f, bool fromDriver);

    std::ostream &out_;
    std::ostream &err_;
    SessionOptions opts_;
    DriverHost host_;
    std::unique_ptr<VbusPort> port_;
    DynLib adapter_;
    typedef int(HMICAN_CALL *ChannelStateFn)(void);
    ChannelStateFn channelState_ = nullptr;
    std::unique_ptr<SimEngine> sim_;
    hmicheck::RequestNotes notes_;  // what to say beside the driver's answers
    std::ofstream traceFile_;
    bool liveTrace_ = false;
    std::string iface_;
    uint64_t t0_ = 0;
    std::atomic<uint64_t> lastFrame_{0};
    std::mutex outLock_;
    bool requestFailed_ = false;
    bool usageError_ = false;
    bool interactive_ = false;
};

// "read CDATA:W100 -> 1 ok  0x0102 (258) 0x0304 (772)"
std::string FormatRequest(const Command &c, int32_t answer, const std::vector<uint16_t> &words);

}  // namespace hmihost
