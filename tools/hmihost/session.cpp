#include "tools/hmihost/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "tools/hmicheck/diagnose.h"
#include "tools/hmicheck/proto_check.h"
#include "tools/hmicheck/text_utf.h"
#include "tools/hmihost/trace_format.h"

namespace hmihost {

namespace {

std::string Word(uint16_t w) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%04X (%u)", w, w);
    return b;
}

std::string LibDir(const std::string &path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

std::string FormatRequest(const Command &c, int32_t answer, const std::vector<uint16_t> &words) {
    bool write = c.kind == Command::Write;
    // Appended piece by piece: GCC 12 at -O2 raises a false -Wrestrict on
    // "literal" + std::string temporaries here.
    std::string s = write ? "write " : "read  ";
    s += c.address;
    if (!write && c.count > 1) s.append(" [").append(std::to_string(c.count)).append("]");
    if (write)
        for (uint16_t w : words) s.append(" ").append(Word(w));
    if (answer == 1)
        s += "  -> 1 ok";
    else
        s.append("  -> ").append(std::to_string(answer)).append(" failed");
    if (!write)
        for (size_t i = 0; i < words.size(); ++i) s.append(i ? ", " : ":  ").append(Word(words[i]));
    return s;
}

Session::~Session() { Close(); }

void Session::Print(const std::string &line) {
    std::lock_guard<std::mutex> g(outLock_);
    out_ << line << std::endl;
}

void Session::Problem(const std::string &line) {
    {
        std::lock_guard<std::mutex> g(outLock_);
        // The driver's start-up line sits in the C stream; it comes first.
        std::fflush(stdout);
        out_ << std::flush;
        err_ << "hmihost: " << hmicheck::ShortenTokens(line, 200) << std::endl;
    }
    if (!interactive_) usageError_ = true;
}

void Session::Trace(const CanFrame &f, bool fromDriver) {
    uint64_t now = WallClockMicros();
    lastFrame_.store(now);
    if (traceFile_.is_open()) traceFile_ << CandumpLine(now, iface_, f) << '\n' << std::flush;
    if (liveTrace_) Print("        " + LiveLine(now - t0_, fromDriver, f));
}

bool Session::Open(const SessionOptions &opts) {
    bool interactive = interactive_;
    interactive_ = false;  // a start that fails ends the session at every kind of input
    bool ok = OpenParts(opts);
    interactive_ = interactive;
    return ok;
}

bool Session::OpenParts(const SessionOptions &opts) {
    opts_ = opts;
    iface_ = InterfaceName(opts.host.portName);
    t0_ = WallClockMicros();
    std::string lib = opts.libPath.empty() ? ProgramDir() + DriverLibName() : opts.libPath;
    std::string why;
    if (!host_.Load(lib, why)) {
        err_ << "hmihost: " << why << " (give the driver library with --lib)" << std::endl;
        return false;
    }
    SimFile sim;
    if (!opts.simPath.empty() && !LoadSimFile(opts.simPath, sim, why)) {
        err_ << "hmihost: " << hmicheck::ShortenTokens(why, 200) << std::endl;
        return false;
    }
    if (opts.tracePath == "-") {
        liveTrace_ = true;
    } else if (!opts.tracePath.empty()) {
        traceFile_.open(opts.tracePath, std::ios::binary | std::ios::trunc);
        if (!traceFile_) {
            err_ << "hmihost: cannot write the trace file '" << opts.tracePath << "'" << std::endl;
            return false;
        }
    }
    std::string ignored;
    if (adapter_.Open(LibDir(lib) + AdapterLibName(), ignored))
        channelState_ = reinterpret_cast<ChannelStateFn>(adapter_.Symbol("VbusChannelState"));
    if (!opts.simPath.empty() || !opts.tracePath.empty()) {
        port_ = std::make_unique<VbusPort>();
        if (!port_->Open(LibDir(lib) + AdapterLibName(), why)) {
            err_ << "hmihost: " << why << std::endl;
            return false;
        }
        sim_ = std::make_unique<SimEngine>(*port_, sim, [this](const CanFrame &f, bool d) { Trace(f, d); });
        sim_->Start();
    }
    return StartDriver();
}

// The driver opens the adapter on its own thread after PLC_Init has
// returned, and answers requests with "nothing done" until then; a host
// waits for its bus before the first request.
void Session::AwaitBusReady() {
    using namespace std::chrono;
    if (!channelState_) {
        std::this_thread::sleep_for(milliseconds(200));
        return;
    }
    auto until = steady_clock::now() + seconds(3);
    while (channelState_() != 3 && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
    // The table of received frames follows right after the channel start.
    std::this_thread::sleep_for(milliseconds(20));
}

// In the live view the frames of a request are printed by the bus thread; the
// answer line waits until the bus has been quiet for a moment so that it
// follows them. The request itself has already returned.
void Session::AwaitTraceQuiet() {
    if (!liveTrace_) return;
    uint64_t start = WallClockMicros();
    while (true) {
        uint64_t now = WallClockMicros();
        uint64_t quietSince = std::max(start, lastFrame_.load());
        if (now - quietSince >= 15000 || now - start >= 250000) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Session::StartDriver() {
    if (host_.Start(opts_.host)) {
        notes_.LoadLater(opts_.host.protocolDir, opts_.host.openSet);
        AwaitBusReady();
        return true;
    }
    Problem("the driver did not start: " + hmicheck::DiagnoseStart(opts_.host.protocolDir, opts_.host.openSet));
    return false;
}

bool Session::DoRequest(const Command &c, int32_t direction) {
    uint64_t addr = 0;
    if (!host_.Convert(c.address, addr)) {
        Problem("bad address '" + c.address +
                "' (expected [station#]AREA:TYPEaddress[.bit], e.g. CDATA:W100; areas CDATA CTRL CTRLB "
                "LAMP CSID CSBYTE CSLEN RFLAG EFLAG SFLAG; types X B W D)");
        return false;
    }
    std::vector<uint16_t> words = direction ? c.values : std::vector<uint16_t>(static_cast<size_t>(c.count), 0);
    int32_t answer = host_.Request(addr, direction, words.data(), c.count);
    if (answer != 1) requestFailed_ = true;
    AwaitTraceQuiet();
    Print(FormatRequest(c, answer, words));
    for (const std::string &note : notes_.For(addr, direction, c.count, answer)) Print("  note: " + note);
    return true;
}

// A check informs; it does not count as a failed request.
void Session::DoCheck() {
    std::ostringstream out, err;
    hmicheck::PrintCheckReport(hmicheck::CheckProtocol(opts_.host.protocolDir, opts_.host.openSet), out, err);
    std::string text = out.str() + err.str();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Print(text);
}

void Session::DoWatch(const Command &c) {
    Command read = c;
    read.kind = Command::Read;
    for (int i = 0; i < c.times; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(c.everyMs));
        if (!DoRequest(read, 0)) break;
    }
}

bool Session::Run(const Command &c) {
    switch (c.kind) {
    case Command::Read: DoRequest(c, 0); break;
    case Command::Write: DoRequest(c, 1); break;
    case Command::Watch: DoWatch(c); break;
    case Command::Sleep: std::this_thread::sleep_for(std::chrono::milliseconds(c.sleepMs)); break;
    case Command::Stop:
        Print(host_.Stop() ? "driver stopped" : "driver was not running");
        break;
    case Command::Start:
        if (host_.Running())
            Print("driver is already running");
        else if (StartDriver())
            Print("driver started");
        break;
    case Command::Check: DoCheck(); break;
    case Command::Help: Print(kCommandHelp); break;
    case Command::Quit: return false;
    case Command::None: break;
    }
    return !usageError_;
}

void Session::Close() {
    host_.Stop();
    if (sim_) {
        // Frames the driver sent just before its stop still reach the trace.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sim_->Stop();
    }
    sim_.reset();
    port_.reset();
    if (traceFile_.is_open()) traceFile_.close();
}

int Session::ExitStatus() const {
    if (usageError_) return kExitUsage;
    return requestFailed_ ? kExitRequestFailed : kExitOk;
}

}  // namespace hmihost
