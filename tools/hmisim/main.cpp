// hmisim: the simulated devices of a simulation file as a program of their
// own, on a bus that other processes share (udp, socketcan, an slcan
// adapter), with the same rules as hmihost --sim. See examples/README.md.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/hmihost/bus/bus_node_port.h"
#include "tools/hmihost/sim/sim_rules.h"
#include "tools/hmihost/trace/trace_file.h"
#include "tools/hmihost/trace/trace_format.h"

using namespace hmihost;

namespace {

// Runs a simulation's device rules on a bus until a signal or a time limit ends the run. Parse
// fills Options, and main loads the rules, settles on a bus setting (given or asked of the adapter
// library), opens the port and then starts the engine. The engine hands frames to a callback that
// writes the trace, while the main thread sleeps and polls gStop, which the signal handler sets.
// Messages go to standard error, which leaves standard output to the candump log of --trace -.
const char *const kUsage =
    "usage: hmisim FILE [--bus SETTING] [--baud KBIT] [--trace FILE|-] [--port NAME] [--seconds N] [--lib PATH]\n"
    "Runs the simulated devices of FILE (the rules of hmihost --sim) on a shared bus until\n"
    "Ctrl-C or N seconds.\n"
    "  --bus SETTING   udp[:GROUP:PORT], socketcan:IFACE or slcan:PORT[,serial=BAUD]\n"
    "                  (default: HMICAN_BUS, else canadapter.conf beside the adapter library)\n"
    "  --baud KBIT     the bus's bit rate in kbit/s, for an adapter that sets it: on slcan the\n"
    "                  devices are the adapter's only host and open its channel at this rate\n"
    "  --trace FILE    every frame seen or sent, as hmihost --trace writes FILE.log, FILE.asc,\n"
    "                  FILE.pcap or FILE.pcapng (' R' received, ' T' sent); '-': a candump\n"
    "                  log on standard output\n"
    "  --port NAME     the interface name the trace records (default CAN1, as hmihost)\n"
    "  --seconds N     end after N seconds\n"
    "  --lib PATH      the adapter library (default: beside this program)\n"
    "  --version       the version of hmisim\n"
    "exit status: 0 ended, 2 usage or start error\n";

std::atomic<bool> gStop{false};

// Does no more than set the flag, because little else is allowed inside a signal handler; the loop
// in main notices it and stops the engine outside signal context.
extern "C" void OnSignal(int) { gStop.store(true); }

// An empty string means the option was not given; main then picks the default or, for tracePath,
// writes no trace.
struct Options {
    std::string simPath, bus, tracePath, lib, port = "CAN1";
    long seconds = 0;  // 0: until a signal
    long baud = 0;     // kbit/s; 0: the rate the bus has
};

// False does not always mean an error: err is empty for help and exactly "version" for --version,
// and main tells these apart before it reports anything. A repeated option overwrites its earlier
// value.
bool Parse(int argc, char **argv, Options &o, std::string &err) {
    // Runs parallel to names below: the same index must mean the same option in both.
    std::string *const targets[] = {&o.bus, &o.tracePath, &o.lib, &o.port};
    const char *const names[] = {"--bus", "--trace", "--lib", "--port"};
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") return err.clear(), false;
        if (a == "--version") return err = "version", false;
        std::string *target = nullptr;
        for (size_t n = 0; n < std::size(names); n++)
            if (a == names[n]) target = targets[n];
        long *number = a == "--seconds" ? &o.seconds : a == "--baud" ? &o.baud : nullptr;
        if (target || number) {
            if (i + 1 >= argc) return err = "option '" + a + "' needs a value", false;
            // The value is taken whatever it starts with, which is how "--trace -" gets past the
            // check for unknown options.
            std::string v = argv[++i];
            if (target) *target = v;
            else if (v.find_first_not_of("0123456789") != std::string::npos || v.size() > 7 ||
                     (*number = std::atol(v.c_str())) <= 0)
                return err = a + " needs a number above 0, not '" + v + "'", false;
        } else if (!a.empty() && a[0] == '-') {
            return err = "unknown option '" + a + "'", false;
        } else if (!o.simPath.empty()) {
            return err = "more than one simulation file given", false;
        } else {
            o.simPath = a;
        }
    }
    if (o.simPath.empty()) return err = "no simulation file given", false;
    return true;
}

// The setting the adapter library would use when none is given.
std::string DefaultSetting(const std::string &lib, std::string &err) {
    DynLib adapter;
    if (!adapter.Open(lib, err)) return "";
    auto setting = reinterpret_cast<uint32_t(HMICAN_CALL *)(char *, uint32_t)>(adapter.Symbol("AdapterBusSetting"));
    auto lastError = reinterpret_cast<const char *(HMICAN_CALL *)(void)>(adapter.Symbol("AdapterLastError"));
    char text[512];
    if (!setting || !lastError) return err = "'" + lib + "' takes no bus setting", "";
    if (!setting(text, sizeof text)) return err = lastError(), "";
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    std::string err;
    if (!Parse(argc, argv, o, err)) {
        // The comma operator prints first and then returns 0, so help and version count as
        // success.
        if (err.empty()) return std::cout << kUsage, 0;
        if (err == "version") return std::cout << "hmisim " << HMICAN_VERSION << "\n", 0;
        std::cerr << "hmisim: " << err << " (see hmisim --help)" << std::endl;
        return 2;
    }
    SimFile sim;
    if (!LoadSimFile(o.simPath, sim, err)) return std::cerr << "hmisim: " << err << std::endl, 2;
    std::string lib = o.lib.empty() ? ProgramDir() + AdapterLibName() : o.lib;
    // A --bus setting skips DefaultSetting, so the library is not asked for its own.
    std::string bus = o.bus.empty() ? DefaultSetting(lib, err) : o.bus;
    if (bus.empty()) return std::cerr << "hmisim: " << err << std::endl, 2;
    if (BusName(bus) == "virtual") {
        std::cerr << "hmisim: the virtual bus lives inside one process; run the devices there with "
                     "hmihost --sim FILE, or give a shared bus (--bus udp)" << std::endl;
        return 2;
    }
    BusNodePort port;
    if (!port.Open(lib, bus, err, static_cast<uint32_t>(o.baud))) {
        std::cerr << "hmisim: bus '" << bus << "': " << err;
        if (o.baud == 0) std::cerr << " (--baud KBIT gives the bus's bit rate)";
        return std::cerr << std::endl, 2;
    }

    // The interface name is the port's, as in hmihost's traces, so that the
    // two programs' logs of one bus name it alike.
    const std::string iface = InterfaceName(o.port);
    // The callback holds references to traceFile, traceLock, iface and o. They are declared before
    // the engine and so outlive it; keep that order.
    std::unique_ptr<TraceFile> traceFile;
    if (!o.tracePath.empty() && o.tracePath != "-" && !(traceFile = OpenTraceFile(o.tracePath, iface, err)))
        return std::cerr << "hmisim: " << err << std::endl, 2;
    std::mutex traceLock;
    SimEngine engine(port, sim, [&](const CanFrame &f, bool received) {
        std::lock_guard<std::mutex> g(traceLock);
        // Read under the lock, so that a frame's time is taken in the order in which the lines are
        // written.
        uint64_t now = WallClockMicros();
        if (traceFile) traceFile->Write(now, f, !received);
        if (o.tracePath == "-") std::cout << CandumpLogLine(now, iface, f, !received) << '\n' << std::flush;
    });
    // Installed before the engine starts: a Ctrl-C during the start sets the flag, the loop ends
    // at once and Stop still runs.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::cerr << "hmisim: " << sim.rules.size() << " rules of " << o.simPath << " on bus '" << bus
              << "'; Ctrl-C ends" << std::endl;
    engine.Start();
    // The steady clock keeps the limit independent of changes to the system time. With 0 seconds
    // this moment has passed already, so the loop tests for 0 first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
    while (!gStop.load() && (o.seconds == 0 || std::chrono::steady_clock::now() < until))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine.Stop();
    return 0;
}
