// The trace feed: every frame on the bus goes to the trace files and, under
// the live filters, to the live view.
#include "tools/hmihost/session/session.h"

#include <chrono>

#include "tools/hmicheck/text_utf.h"
#include "tools/hmihost/trace/trace_format.h"

namespace hmihost {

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
        NoteFrame(now, carried, fromDriver);
        for (const auto &file : traceFiles_) file->Write(now, carried, fromDriver);
        if (liveTrace_ && FiltersPass(filters_, carried)) live = report_.Frame(now - t0_, carried, fromDriver);
    }
    if (!live.empty()) Print(live);
    // Counted once shown, so that an inject waiting for it comes after it.
    if (!fromDriver) {
        std::lock_guard<std::mutex> g(traceLock_);
        ++tracedGot_;
    }
    traced_.notify_all();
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

// The tap sees a frame before the driver acts on it, so a request's frames
// have been shown when the request returns.
void HMICAN_CALL Session::TapFrame(void *context, const CanMsg *msg, uint32_t fromDriver) {
    static_cast<Session *>(context)->Trace(FromCanMsg(*msg), fromDriver != 0);
}

uint64_t Session::TracedGot() {
    std::lock_guard<std::mutex> g(traceLock_);
    return tracedGot_;
}

// A frame the host puts on the bus (send, inject) may draw answers that the
// driver receives on its own thread: the next command waits until the
// trace has shown the injected frame, and on the live view until it has
// been quiet for a moment (bounded), so that answers come before the next
// line and no session ends without them.
void Session::AwaitBusQuiet(uint64_t before, bool injected) {
    if (traceFiles_.empty() && !liveTrace_.load()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    std::unique_lock<std::mutex> g(traceLock_);
    if (injected) traced_.wait_until(g, until, [this, before] { return tracedGot_ > before; });
    // Answers show after their request on the live view only.
    if (!liveTrace_.load()) return;
    for (uint64_t seen = tracedGot_; std::chrono::steady_clock::now() < until; seen = tracedGot_)
        if (!traced_.wait_for(g, std::chrono::milliseconds(15), [this, seen] { return tracedGot_ != seen; })) return;
}

}  // namespace hmihost
