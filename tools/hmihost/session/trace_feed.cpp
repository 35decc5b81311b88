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

// An injected frame reaches the trace when the driver has received it, on
// its own thread: the next command waits for that (bounded, for a frame the
// driver does not listen to), so that no session ends without it.
void Session::AwaitInjected(uint64_t before) {
    if (traceFiles_.empty() && !liveTrace_.load()) return;
    std::unique_lock<std::mutex> g(traceLock_);
    traced_.wait_for(g, std::chrono::milliseconds(100), [this, before] { return tracedGot_ > before; });
}

}  // namespace hmihost
