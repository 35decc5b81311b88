// One run of the tool: the driver, the simulated devices and the trace, and
// the commands the user gives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "adapters/adapter_tools.h"
#include "tools/hmicheck/request_notes.h"
#include "tools/hmihost/commands/command.h"
#include "tools/hmihost/console/console.h"
#include "tools/hmihost/driver/driver_host.h"
#include "tools/hmihost/trace/frame_filter.h"
#include "tools/hmihost/commands/report.h"
#include "tools/hmihost/sim/sim_engine.h"
#include "tools/hmihost/trace/trace_file.h"
#include "tools/hmihost/bus/bus_node_port.h"

namespace hmihost {

struct SessionOptions {
    HostConfig host;
    std::string libPath;                  // empty: beside the program
    std::string simPath;                  // empty: no simulation
    std::vector<std::string> tracePaths;  // trace files; "-": the live view on standard output
    OutputFormat format = OutputFormat::Text;
    WordView words = WordView::Both;
    std::vector<FrameFilter> filters;     // of the live view; none: every frame
    std::string busSetting;               // empty: HMICAN_BUS, canadapter.conf or virtual
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitRequestFailed = 1;
constexpr int kExitUsage = 2;

class Session {
public:
    Session(std::ostream &out, std::ostream &err) : out_(out), err_(err) {}
    ~Session();
    // Loads the libraries and the simulation, opens the traces and starts the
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
    // Lines go through the console (above a prompt being edited); null: straight out.
    void SetConsole(Console *c) { console_.store(c ? c : &plain_); }
    // Every frame on the bus, from any thread; fromDriver: the driver sent it.
    void Trace(const CanFrame &f, bool fromDriver);
    OutputFormat Format() const { return report_.Format(); }
    // Echo of a command or a script's comment in the text form; nothing for scripts.
    void Echo(const std::string &line);

    // The handlers of the command table (commands/command_table.cpp).
    void DoRequest(const Command &c);
    void DoWatch(const Command &c);
    void DoSend(const Command &c);
    void DoInject(const Command &c);
    void DoCheck();
    void DoLive(const Command &c);
    void DoFilter(const Command &c);
    void DoWords(const Command &c);
    void DoSleep(const Command &c);
    void DoStop(const Command &c);
    void DoStart(const Command &c);
    // A line of text as the result of command.
    void Tell(const std::string &command, const std::string &text);

private:
    bool OpenParts(const SessionOptions &opts);
    bool OpenTraces();
    bool OpenBus(const std::string &adapterPath);
    bool StartSim(const SimFile &sim, std::string &why);
    void AwaitBusQuiet(uint64_t before, bool injected);
    uint64_t TracedGot();
    bool OpenSimPort(const std::string &adapterPath, std::string &why);
    bool AwaitBusReady();
    std::string BusError() const;
    static void HMICAN_CALL TapFrame(void *session, const CanMsg *msg, uint32_t fromDriver);
    bool StartDriver();
    bool Convert(const std::string &address, uint64_t &addr);
    void Request(const Command &c, bool timed);
    // What the trace saw on the bus during a request (bus_notes.cpp).
    void BeginBusRecord();
    std::vector<std::string> BusNotes(bool isWrite, const std::vector<const FrameDef *> &defs, int32_t result,
                                      double ms, bool &unacknowledged);
    void NoteFrame(uint64_t now, const CanFrame &f, bool fromDriver);
    void Show(const Outcome &o);
    void Print(const std::string &line);
    void Problem(const std::string &line);
    double SinceStart() const;

    std::ostream &out_;
    std::ostream &err_;
    Console plain_;  // one line at a time, from any thread
    std::atomic<Console *> console_{&plain_};
    SessionOptions opts_;
    Report report_{OutputFormat::Text, WordView::Both};
    DriverHost host_;
    std::unique_ptr<BusPort> port_;
    std::string adapterPath_;
    DynLib adapter_;
    typedef int(HMICAN_CALL *ChannelStateFn)(void);
    typedef const char *(HMICAN_CALL *LastErrorFn)(void);
    typedef void(HMICAN_CALL *SetTapFn)(AdapterTapFn, void *);
    ChannelStateFn channelState_ = nullptr;
    LastErrorFn lastError_ = nullptr;
    SetTapFn setTap_ = nullptr;
    std::string bus_ = "virtual";  // the setting the driver's adapter uses
    std::unique_ptr<SimEngine> sim_;
    hmicheck::RequestNotes notes_;  // what to say beside the driver's answers
    std::mutex traceLock_;  // the trace files, the live filters and the counts below
    std::condition_variable traced_;
    // Where the devices' node feeds the trace (the virtual bus), the tap
    // only counts the driver's frames, so that a command's result waits
    // until the trace has shown every frame the driver sent and received.
    uint64_t tracedGot_ = 0;  // received frames shown
    std::vector<std::unique_ptr<TraceFile>> traceFiles_;
    std::vector<FrameFilter> filters_;
    std::atomic<bool> liveTrace_{false};
    // The bus as the trace saw it: when each identifier last came from the
    // devices' side, and every frame while a request runs (bounded).
    struct SeenFrame {
        uint64_t micros;
        CanFrame frame;
        bool fromDriver;
    };
    std::unordered_map<uint32_t, uint64_t> lastFromBus_;  // key: id | extended << 31
    std::vector<SeenFrame> during_;
    bool recording_ = false;
    bool seesBus_ = false;  // the adapter's tap feeds the trace
    std::string iface_;
    uint64_t t0_ = 0;
    bool requestFailed_ = false;
    bool usageError_ = false;
    bool interactive_ = false;
};

}  // namespace hmihost
