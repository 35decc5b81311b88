// The trace feed: every frame on the bus goes to the trace files and, under
// the live filters, to the live view.
#include "tools/hmihost/session/session.h"

#include <algorithm>
#include <chrono>
#include <thread>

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
        lastFrame_.store(now);
        for (const auto &file : traceFiles_) file->Write(now, carried, fromDriver);
        if (liveTrace_ && FiltersPass(filters_, carried)) live = report_.Frame(now - t0_, carried, fromDriver);
    }
    if (!live.empty()) Print(live);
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

void HMICAN_CALL Session::TapFrame(void *session, const CanMsg *msg, uint32_t fromDriver) {
    static_cast<Session *>(session)->Trace(FromCanMsg(*msg), fromDriver != 0);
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

}  // namespace hmihost
