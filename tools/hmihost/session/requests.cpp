// Running the commands that ask the driver or the bus for something: reads,
// writes, watches, raw frames, the check and the settings of the view.
#include "tools/hmihost/session/session.h"

#include <chrono>
#include <sstream>

#include "tools/hmicheck/proto_check.h"
#include "tools/hmihost/bus/raw_send.h"
#include "tools/hmihost/console/interrupt.h"
#include "tools/hmihost/trace/trace_format.h"

namespace hmihost {

namespace {

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

bool Session::Convert(const std::string &address, uint64_t &addr) {
    std::string why;
    if (host_.Convert(address, addr, &why)) return true;
    if (!why.empty()) return Problem("bad address '" + address + "': " + why), false;
    Problem("bad address '" + address +
            "' (expected [station#]AREA:TYPEaddress[.bit], e.g. CDATA:W100; areas CDATA CTRL CTRLB "
            "LAMP CSID CSBYTE CSLEN RFLAG EFLAG SFLAG; types X B W D)");
    return false;
}

void Session::DoRequest(const Command &c) { Request(c, false); }

void Session::Request(const Command &c, bool timed) {
    uint64_t addr = 0;
    if (!Convert(c.address, addr)) return;
    Outcome o;
    o.command = c.name;
    o.address = c.address;
    o.count = c.count;
    o.isWrite = c.Is() == "write";
    o.timed = timed;
    o.words = o.isWrite ? c.values : std::vector<uint16_t>(static_cast<size_t>(c.count), 0);
    BeginBusRecord();
    auto start = std::chrono::steady_clock::now();
    o.result = host_.Request(addr, o.isWrite ? 1 : 0, o.words.data(), c.count);
    o.ms = MsSince(start);
    o.hasResult = true;
    std::vector<const FrameDef *> served;
    if (o.result != 1 && !host_.Running())
        o.notes.push_back("the driver is stopped and answers every request 0 ('start' starts it again)");
    else
        o.notes = notes_.For(addr, o.isWrite ? 1 : 0, c.count, o.result, &served);
    bool unacknowledged = false;
    for (std::string &n : BusNotes(o.isWrite, served, o.result, o.ms, unacknowledged)) o.notes.push_back(n);
    if (unacknowledged) requestFailed_ = true;
    if (o.result != 1) {
        requestFailed_ = true;
        // What a failed read leaves in the words is no value.
        if (!o.isWrite) o.words.clear();
    }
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
    const uint64_t traced = TracedGot();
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
    if (o.result == 1) AwaitBusQuiet(traced, false);
    Show(o);
}

void Session::DoInject(const Command &c) {
    std::string why;
    if (!sim_ && !StartSim(SimFile{}, why)) {
        Problem("inject needs a node of its own on the bus: " + why);
        return;
    }
    Outcome o;
    o.command = c.name;
    o.frame = FormatFrame(c.frame);
    o.hasResult = true;
    auto start = std::chrono::steady_clock::now();
    const uint64_t traced = TracedGot();
    o.result = sim_->Inject(c.frame) ? 1 : 0;
    o.ms = MsSince(start);
    if (o.result != 1) requestFailed_ = true;
    AwaitBusQuiet(traced, o.result == 1);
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
        Request(c, true);
        if (usageError_ || Interrupted()) break;
    }
    if (Interrupted()) Tell(c.name, "watch ended by Ctrl-C");
}

// The live view and what it shows, the word view: each shown when given no
// value.
void Session::DoLive(const Command &c) {
    if (c.hasSetting) liveTrace_.store(c.on);
    std::string text = liveTrace_.load() ? "the live view is on" : "the live view is off";
    Tell(c.name, text);
}

void Session::DoFilter(const Command &c) {
    std::string text;
    {
        std::lock_guard<std::mutex> g(traceLock_);
        if (c.hasSetting) filters_ = c.filters;
        text = FiltersText(filters_);
        if (!liveTrace_) text += " (the live view is off: 'live on' or --trace - turns it on)";
    }
    Tell(c.name, text);
}

void Session::DoWords(const Command &c) {
    if (c.hasSetting) report_.SetView(c.view);
    Tell(c.name, std::string("words shown as ") + WordViewName(report_.View()));
}

void Session::DoSleep(const Command &c) { Tell(c.name, SleepUnlessInterrupted(c.sleepMs) ? "" : "sleep ended by Ctrl-C"); }

void Session::DoStop(const Command &c) { Tell(c.name, host_.Stop() ? "driver stopped" : "driver was not running"); }

void Session::DoStart(const Command &c) {
    if (host_.Running())
        Tell(c.name, "driver is already running");
    else if (StartDriver())
        Tell(c.name, "driver started");
}

}  // namespace hmihost
