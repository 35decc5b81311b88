// A session's life: opening its parts in order, running a command, closing.
#include "tools/hmihost/session/session.h"

#include <chrono>
#include <thread>

#include "tools/hmicheck/text_utf.h"
#include "tools/hmihost/console/interrupt.h"
#include "tools/hmihost/trace/trace_format.h"

namespace hmihost {

namespace {

std::string LibDir(const std::string &path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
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

bool Session::Open(const SessionOptions &opts) {
    bool interactive = interactive_;
    interactive_ = false;  // a start that fails ends the session at every kind of input
    bool ok = OpenParts(opts);
    interactive_ = interactive;
    return ok;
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
    // A filter without the live view would do nothing, silently.
    if (!opts.filters.empty() && !liveTrace_.load())
        err_ << "hmihost: note: --filter " << FormatFilters(opts.filters)
             << " sets what the live view shows, and the live view is off (--trace - or 'live on' turns it on)"
             << std::endl;
    std::string adapterPath = LibDir(lib) + AdapterLibName();
    if (!OpenBus(adapterPath)) return false;
    // The simulated devices' node, for --sim (inject opens one when it needs
    // it): a node that fails only here would leave its reason where the
    // driver's own belongs. The trace is the adapter's tap on every bus:
    // what the driver sends and receives, whoever else is on the bus.
    adapterPath_ = adapterPath;
    if (!opts.simPath.empty() && !StartSim(sim, why)) {
        err_ << "hmihost: " << why << std::endl;
        return false;
    }
    // The tap feeds the trace on every bus; a trace shows the whole bus, not
    // only the identifiers the driver listens to.
    if (!opts.tracePaths.empty())
        if (auto hearAll = reinterpret_cast<void(HMICAN_CALL *)(uint32_t)>(adapter_.Symbol("AdapterHearAll")))
            hearAll(1);
    if (setTap_) setTap_(&Session::TapFrame, this);
    seesBus_ = setTap_ != nullptr;
    if (opts.format == OutputFormat::Csv) Print(report_.Header());
    return StartDriver();
}

bool Session::Run(const Command &c) {
    ClearInterrupt();
    bool goOn = !c.row || c.row->run(*this, c);
    return goOn && !usageError_;
}

void Session::Close() {
    // The devices' answers to the last frames still reach the driver, and
    // through its tap the trace, before it stops.
    if (sim_ && (!traceFiles_.empty() || liveTrace_.load())) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    host_.Stop();
    if (setTap_) setTap_(nullptr, nullptr);
    if (sim_) sim_->Stop();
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
