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
    // Counted once shown, so that a result waiting for it comes after it.
    {
        std::lock_guard<std::mutex> g(traceLock_);
        ++(fromDriver ? tracedSent_ : tracedGot_);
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

void HMICAN_CALL Session::TapFrame(void *context, const CanMsg *msg, uint32_t fromDriver) {
    auto *s = static_cast<Session *>(context);
    if (s->tapTraces_) return s->Trace(FromCanMsg(*msg), fromDriver != 0);
    std::lock_guard<std::mutex> g(s->traceLock_);
    ++(fromDriver ? s->driverSent_ : s->driverGot_);
}

// The tap sees a frame before the driver acts on it, so where it feeds the
// trace a request's frames have been shown when the request returns. The
// devices' node shows them on its own thread: the result line waits until
// it has shown as many frames of the driver's as the tap counted (bounded,
// for a frame the bus lost).
void Session::AwaitTraceCaughtUp() {
    if (!liveTrace_.load() || tapTraces_ || !setTap_) return;
    std::unique_lock<std::mutex> g(traceLock_);
    traced_.wait_for(g, std::chrono::milliseconds(500),
                     [this] { return tracedSent_ >= driverSent_ && tracedGot_ >= driverGot_; });
}

}  // namespace hmihost
