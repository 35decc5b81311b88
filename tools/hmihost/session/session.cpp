#include "tools/hmihost/session/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "tools/hmicheck/diagnose.h"
#include "tools/hmicheck/proto_check.h"
#include "tools/hmicheck/text_utf.h"
#include "tools/hmihost/console/interrupt.h"
#include "tools/hmihost/bus/raw_send.h"
#include "tools/hmihost/bus/bus_node_port.h"
#include "tools/hmihost/trace/trace_format.h"

namespace hmihost {

namespace {

std::string LibDir(const std::string &path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Session::~Session() { Close(); }

double Session::SinceStart() const { return static_cast<double>(WallClockMicros() - t0_) / 1e6; }

void Session::Print(const std::string &line) { console_.load()->WriteLine(out_, line); }

void Session::Problem(const std::string &line) {
    // The driver's start-up line sits in the C stream; it comes first.
    std::fflush(stdout);
    out_ << std::flush;
    console_.load()->WriteLine(err_, "hmihost: " + hmicheck::ShortenTokens(line, 200));
    if (!interactive_) usageError_ = true;
}

void Session::Echo(const std::string &line) {
    if (report_.Format() == OutputFormat::Text) Print(line);
}

void Session::Show(const Outcome &o) {
    std::string line = report_.Command(o, SinceStart());
    if (!line.empty()) Print(line);
}

void Session::Tell(const std::string &command, const std::string &text) {
    Outcome o;
    o.command = command;
    o.text = text;
    Show(o);
}

void Session::Trace(const CanFrame &f, bool fromDriver) {
    // A bus carries 11 identifier bits of a standard frame and 29 of an
    // extended one; the driver may hand the adapter more (a COBID beyond
    // 0x7FF with CANFramType 0). Every trace shows what the bus carries.
    CanFrame carried = f;
    carried.id &= f.ext ? 0x1FFFFFFFu : 0x7FFu;
    std::string live;
    {
        // The time is taken under the lock: frames of the driver's and of
        // the devices' side come on two threads, and a file's lines must
        // follow their times.
        std::lock_guard<std::mutex> g(traceLock_);
        uint64_t now = WallClockMicros();
        lastFrame_.store(now);
        for (const auto &file : traceFiles_) file->Write(now, carried, fromDriver);
        if (liveTrace_ && FiltersPass(filters_, carried)) live = report_.Frame(now - t0_, carried, fromDriver);
    }
    if (!live.empty()) Print(live);
}

bool Session::Open(const SessionOptions &opts) {
    bool interactive = interactive_;
    interactive_ = false;  // a start that fails ends the session at every kind of input
    bool ok = OpenParts(opts);
    interactive_ = interactive;
    return ok;
}

bool Session::OpenTraces() {
    for (const std::string &path : opts_.tracePaths) {
        if (path == "-") {
            liveTrace_ = true;
            continue;
        }
        std::string why;
        std::unique_ptr<TraceFile> file = OpenTraceFile(path, iface_, why);
        if (!file) {
            err_ << "hmihost: " << hmicheck::ShortenTokens(why, 200) << std::endl;
            return false;
        }
        traceFiles_.push_back(std::move(file));
    }
    return true;
}

bool Session::OpenParts(const SessionOptions &opts) {
    opts_ = opts;
    report_ = Report(opts.format, opts.words);
    filters_ = opts.filters;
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
    if (!OpenTraces()) return false;
    std::string adapterPath = LibDir(lib) + AdapterLibName();
    if (!OpenBus(adapterPath)) return false;
    // The simulated devices' node: needed by --sim (and on the virtual bus by
    // the traces), and opened anyway on the virtual bus, for `inject`. On
    // another bus only --sim opens one: a node that fails would leave its
    // reason where the driver's own belongs.
    bool virtualBus = bus_ == "virtual";
    if ((virtualBus || !opts.simPath.empty()) && OpenSimPort(adapterPath, why)) {
        // On the virtual bus the node sees every frame in bus order;
        // elsewhere the adapter's tap shows what the driver sends and
        // receives, whoever else is on the bus.
        FrameObserver observe;
        if (virtualBus) observe = [this](const CanFrame &f, bool d) { Trace(f, d); };
        sim_ = std::make_unique<SimEngine>(*port_, sim, observe);
        sim_->Start();
    } else if (!opts.simPath.empty() || (virtualBus && !opts.tracePaths.empty())) {
        err_ << "hmihost: " << why << std::endl;
        return false;
    }
    if (!virtualBus && !opts.tracePaths.empty() && setTap_) setTap_(&Session::TapFrame, this);
    if (opts.format == OutputFormat::Csv) Print(report_.Header());
    return StartDriver();
}

void HMICAN_CALL Session::TapFrame(void *session, const CanMsg *msg, uint32_t fromDriver) {
    static_cast<Session *>(session)->Trace(FromCanMsg(*msg), fromDriver != 0);
}

// The adapter library beside the driver: --bus handed to it before the
// driver starts, and the setting it will use.
bool Session::OpenBus(const std::string &adapterPath) {
    std::string why;
    if (!adapter_.Open(adapterPath, why)) {
        if (opts_.busSetting.empty()) return true;  // the driver finds its adapter by itself
        err_ << "hmihost: --bus needs the adapter library: " << why << std::endl;
        return false;
    }
    channelState_ = reinterpret_cast<ChannelStateFn>(adapter_.Symbol("VbusChannelState"));
    lastError_ = reinterpret_cast<LastErrorFn>(adapter_.Symbol("AdapterLastError"));
    setTap_ = reinterpret_cast<SetTapFn>(adapter_.Symbol("AdapterSetTap"));
    auto setBus = reinterpret_cast<uint32_t(HMICAN_CALL *)(const char *)>(adapter_.Symbol("AdapterSetBus"));
    auto busSetting = reinterpret_cast<uint32_t(HMICAN_CALL *)(char *, uint32_t)>(adapter_.Symbol("AdapterBusSetting"));
    if (!opts_.busSetting.empty() && (!setBus || !lastError_)) {
        err_ << "hmihost: '" << adapterPath << "' takes no bus setting (no AdapterSetBus); --bus needs it" << std::endl;
        return false;
    }
    if (!opts_.busSetting.empty() && !setBus(opts_.busSetting.c_str())) {
        err_ << "hmihost: --bus " << opts_.busSetting << ": " << lastError_() << std::endl;
        return false;
    }
    char setting[512];
    if (busSetting && busSetting(setting, sizeof setting)) bus_ = setting;
    else if (busSetting && lastError_) return err_ << "hmihost: " << lastError_() << std::endl, false;
    return true;
}

// The simulated devices' node on the driver's bus: a virtual-bus peer, or a
// second node of the adapter library where the transport has room for one.
bool Session::OpenSimPort(const std::string &adapterPath, std::string &why) {
    if (bus_ == "virtual") {
        auto port = std::make_unique<VbusPort>();
        if (!port->Open(adapterPath, why)) return false;
        port_ = std::move(port);
        return true;
    }
    std::string refusal = SecondNodeRefusal(bus_);
    if (!refusal.empty()) return why = "--sim on bus '" + bus_ + "': " + refusal, false;
    auto port = std::make_unique<BusNodePort>();
    if (!port->Open(adapterPath, bus_, why)) return why = "the simulated devices' node: " + why, false;
    port_ = std::move(port);
    return true;
}

// The driver opens the adapter on its own thread after PLC_Init has
// returned, and answers requests with "nothing done" until then; a host
// waits for its bus before the first request. False when the bus refused
// to open and the adapter says why (AdapterLastError).
bool Session::AwaitBusReady() {
    using namespace std::chrono;
    if (!channelState_) {
        std::this_thread::sleep_for(milliseconds(200));
        return true;
    }
    auto failed = [this] { return lastError_ && *lastError_(); };
    auto until = steady_clock::now() + seconds(3);
    while (channelState_() != 3 && !failed() && steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(5));
    if (channelState_() != 3 && failed()) return false;
    // The table of received frames follows right after the channel start.
    std::this_thread::sleep_for(milliseconds(20));
    return true;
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
    bool started;
    if (report_.Format() == OutputFormat::Text) {
        started = host_.Start(opts_.host);
    } else {
        StdoutAside aside;  // the driver's start-up line is not JSON or CSV
        started = host_.Start(opts_.host);
    }
    if (started) {
        notes_.LoadLater(opts_.host.protocolDir, opts_.host.openSet);
        // The driver runs on and answers its requests 0, as it does for any
        // adapter that does not open; the reason is the adapter's to tell.
        if (!AwaitBusReady()) {
            std::fflush(stdout);
            out_ << std::flush;
            console_.load()->WriteLine(err_, "hmihost: the driver's bus '" + bus_ + "' did not start: " +
                                                 hmicheck::ShortenTokens(lastError_(), 400));
        }
        return true;
    }
    Problem("the driver did not start: " + hmicheck::DiagnoseStart(opts_.host.protocolDir, opts_.host.openSet));
    return false;
}

bool Session::Convert(const std::string &address, uint64_t &addr) {
    if (host_.Convert(address, addr)) return true;
    Problem("bad address '" + address +
            "' (expected [station#]AREA:TYPEaddress[.bit], e.g. CDATA:W100; areas CDATA CTRL CTRLB "
            "LAMP CSID CSBYTE CSLEN RFLAG EFLAG SFLAG; types X B W D)");
    return false;
}

void Session::DoRequest(const Command &c) {
    uint64_t addr = 0;
    if (!Convert(c.address, addr)) return;
    Outcome o;
    o.command = c.name;
    o.address = c.address;
    o.count = c.count;
    o.isWrite = c.kind == Command::Write;
    o.words = o.isWrite ? c.values : std::vector<uint16_t>(static_cast<size_t>(c.count), 0);
    auto start = std::chrono::steady_clock::now();
    o.result = host_.Request(addr, o.isWrite ? 1 : 0, o.words.data(), c.count);
    o.ms = MsSince(start);
    o.hasResult = true;
    o.notes = notes_.For(addr, o.isWrite ? 1 : 0, c.count, o.result);
    if (o.result != 1) {
        requestFailed_ = true;
        // What a failed read leaves in the words is no value.
        if (!o.isWrite) o.words.clear();
    }
    AwaitTraceQuiet();
    Show(o);
}

// The status areas hold what the host composed before; they get it back, so
// a later frame of the host's own is not sent with this one's identifier or
// flags. SFLAG stays as a send leaves it: writing it sends.
void Session::DoSend(const Command &c) {
    Outcome o;
    o.command = c.name;
    o.frame = FormatFrame(c.frame);
    o.hasResult = true;
    o.result = 1;
    std::vector<AreaWrite> writes = StatusAreaWrites(c.frame);
    std::vector<std::pair<uint64_t, std::vector<uint16_t>>> before;
    for (const AreaWrite &w : writes) {
        uint64_t addr = 0;
        if (!Convert(w.address, addr)) return;
        if (w.address == "SFLAG:W0") continue;
        before.emplace_back(addr, std::vector<uint16_t>(w.words.size(), 0));
        host_.Request(addr, 0, before.back().second.data(), static_cast<int32_t>(w.words.size()));
    }
    auto start = std::chrono::steady_clock::now();
    for (AreaWrite &w : writes) {
        uint64_t addr = 0;
        host_.Convert(w.address, addr);
        if (host_.Request(addr, 1, w.words.data(), static_cast<int32_t>(w.words.size())) != 1) {
            o.result = 0;
            o.text = "the driver refused " + w.address;
            break;
        }
    }
    o.ms = MsSince(start);
    if (o.result == 1)
        if (std::string note = RemoteLengthNote(c.frame); !note.empty()) o.notes.push_back(note);
    for (auto &[addr, words] : before) host_.Request(addr, 1, words.data(), static_cast<int32_t>(words.size()));
    if (o.result != 1) requestFailed_ = true;
    AwaitTraceQuiet();
    Show(o);
}

void Session::DoInject(const Command &c) {
    if (!sim_) {
        Problem("inject needs the simulated devices' node on the bus; the adapter beside the driver has none");
        return;
    }
    Outcome o;
    o.command = c.name;
    o.frame = FormatFrame(c.frame);
    o.hasResult = true;
    auto start = std::chrono::steady_clock::now();
    o.result = sim_->Inject(c.frame) ? 1 : 0;
    o.ms = MsSince(start);
    if (o.result != 1) requestFailed_ = true;
    AwaitTraceQuiet();
    Show(o);
}

// A check informs; it does not count as a failed request.
void Session::DoCheck() {
    std::ostringstream out, err;
    hmicheck::PrintCheckReport(hmicheck::CheckProtocol(opts_.host.protocolDir, opts_.host.openSet), out, err);
    std::string text = out.str() + err.str();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    Tell("check", text);
}

void Session::DoWatch(const Command &c) {
    for (int i = 0; i < c.times; ++i) {
        if (i && !SleepUnlessInterrupted(c.everyMs)) break;
        DoRequest(c);
        if (usageError_ || Interrupted()) break;
    }
    if (Interrupted()) Tell(c.name, "watch ended by Ctrl-C");
}

// The live filters and the word view, each shown when given no value.
void Session::DoSetting(const Command &c) {
    if (c.kind == Command::Words) {
        if (c.hasSetting) report_.SetView(c.view);
        Tell(c.name, std::string("words shown as ") + WordViewName(report_.View()));
        return;
    }
    std::string text;
    {
        std::lock_guard<std::mutex> g(traceLock_);
        if (c.hasSetting) filters_ = c.filters;
        text = filters_.empty() ? "the live trace shows every frame"
                                : "the live trace shows only " + FormatFilters(filters_);
    }
    Tell(c.name, text);
}

bool Session::Run(const Command &c) {
    ClearInterrupt();
    switch (c.kind) {
    case Command::Read:
    case Command::Write: DoRequest(c); break;
    case Command::Watch: DoWatch(c); break;
    case Command::Send: DoSend(c); break;
    case Command::Inject: DoInject(c); break;
    case Command::Sleep:
        Tell(c.name, SleepUnlessInterrupted(c.sleepMs) ? "" : "sleep ended by Ctrl-C");
        break;
    case Command::Stop: Tell(c.name, host_.Stop() ? "driver stopped" : "driver was not running"); break;
    case Command::Start:
        if (host_.Running())
            Tell(c.name, "driver is already running");
        else if (StartDriver())
            Tell(c.name, "driver started");
        break;
    case Command::Check: DoCheck(); break;
    case Command::Filter:
    case Command::Words: DoSetting(c); break;
    case Command::Help: Tell(c.name, kCommandHelp); break;
    case Command::Quit: return false;
    case Command::None: break;
    }
    return !usageError_;
}

void Session::Close() {
    host_.Stop();
    if (setTap_) setTap_(nullptr, nullptr);
    if (sim_) {
        // Frames the driver sent just before its stop still reach the trace.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sim_->Stop();
    }
    sim_.reset();
    port_.reset();
    std::lock_guard<std::mutex> g(traceLock_);
    traceFiles_.clear();
}

int Session::ExitStatus() const {
    if (usageError_) return kExitUsage;
    return requestFailed_ ? kExitRequestFailed : kExitOk;
}

}  // namespace hmihost
