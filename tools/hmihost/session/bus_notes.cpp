// What the tool saw on the bus during a request, beside the driver's answer:
// taken from the trace feed (the adapter's tap or the devices' node), never
// guessed. A read that waited in vain, a value whose frame never came, a
// write whose acknowledgement did not come.
#include "tools/hmihost/session/session.h"

#include <chrono>
#include <cstring>

#include "can/id_bytes.h"
#include "tools/hmicheck/answer_codes.h"
#include "tools/hmihost/trace/trace_format.h"

namespace hmihost {

namespace {

constexpr size_t kRecordedFrames = 256;

uint32_t KeyOf(uint32_t id, bool ext) { return id | (ext ? 0x80000000u : 0u); }

// "581" or "18DAF210": an identifier as the traces write it.
std::string IdText(uint32_t id, bool ext) {
    CanFrame f;
    f.id = id;
    f.ext = ext;
    std::string s = FormatFrame(f);
    return s.substr(0, s.find('#'));
}

struct Expected {
    uint32_t id, mask;
    bool ext;
    bool Matches(const CanFrame &f) const { return f.ext == ext && (f.id & mask) == (id & mask); }
};

Expected AnswerOf(const FrameDef *d) {
    bool ext = d->CANFramType == 1;
    return {IdFromBytes(d->RespID) & (ext ? 0x1FFFFFFFu : 0x7FFu), RespMaskOf(d), ext};
}

// The acknowledgement a write definition expects: its ACKData, compared as
// the driver compares it (the frame's eight bytes, zero after its length).
bool IsAcknowledgement(const FrameDef *d, const CanFrame &f) {
    uint8_t image[8] = {};
    std::memcpy(image, f.data, f.len < 8 ? f.len : 8);
    return std::memcmp(image, d->ACKData, 8) == 0;
}

std::string AckText(const FrameDef *d, const Expected &e) {
    CanFrame f;
    f.id = e.id;
    f.ext = e.ext;
    f.len = static_cast<uint8_t>(d->AckLen < 8 ? d->AckLen : 8);
    std::memcpy(f.data, d->ACKData, f.len);
    return FormatFrame(f);
}

}  // namespace

void Session::NoteFrame(uint64_t now, const CanFrame &f, bool fromDriver) {
    if (!fromDriver) lastFromBus_[KeyOf(f.id, f.ext)] = now;
    if (recording_ && during_.size() < kRecordedFrames) during_.push_back({now, f, fromDriver});
}

void Session::BeginBusRecord() {
    std::lock_guard<std::mutex> g(traceLock_);
    during_.clear();
    recording_ = seesBus_;
}

std::vector<std::string> Session::BusNotes(bool isWrite, const std::vector<const FrameDef *> &defs, int32_t result,
                                           double ms, bool &unacknowledged) {
    std::vector<std::string> notes;
    unacknowledged = false;
    if (!seesBus_) return notes;
    auto seen = [this](const Expected &e, bool fromDriver, const FrameDef *ack) {
        std::lock_guard<std::mutex> g(traceLock_);
        for (const SeenFrame &s : during_)
            if (s.fromDriver == fromDriver && e.Matches(s.frame) && (!ack || IsAcknowledgement(ack, s.frame)))
                return true;
        return false;
    };
    // With traceLock_ held: the first negative answer on e's identifier during
    // the request, named (SDO abort, UDS negative response), or empty.
    auto namedNegative = [this](const FrameDef *d, const Expected &e) {
        for (const SeenFrame &s : during_) {
            if (s.fromDriver || !e.Matches(s.frame)) continue;
            std::string named = hmicheck::NegativeAnswerText(d, s.frame.data, s.frame.len);
            if (!named.empty()) return named;
        }
        return std::string();
    };
    auto negativeCame = [&](const FrameDef *d, const Expected &e) {
        std::lock_guard<std::mutex> g(traceLock_);
        return !namedNegative(d, e).empty();
    };
    for (const FrameDef *d : defs) {
        if (!d->RespID[0] && !d->RespID[1] && !d->RespID[2] && !d->RespID[3]) continue;
        Expected e = AnswerOf(d);
        std::string id = IdText(e.id, e.ext);
        bool waits = d->Slave == 0 && (d->TransType == 1 || d->TransType == 2);
        if (!isWrite && waits && result != 1) {
            // A read that failed before its outTIME was over was answered (a
            // negative answer): wait until the trace shows that frame too.
            if (ms < d->outTIME && !seen(e, false, nullptr)) {
                auto until = std::chrono::steady_clock::now() +
                             std::chrono::microseconds(static_cast<long long>((d->outTIME - ms) * 1000));
                std::unique_lock<std::mutex> g(traceLock_);
                traced_.wait_until(g, until, [&] {
                    for (const SeenFrame &s : during_)
                        if (!s.fromDriver && e.Matches(s.frame)) return true;
                    return false;
                });
            }
            if (!seen(e, false, nullptr))
                notes.push_back("no answer on " + id + " within " + std::to_string(d->outTIME) +
                                " ms (the device sent nothing on that id)");
            else if (!negativeCame(d, e))  // a negative answer is named below
                notes.push_back("frames came on " + id + " during the read, and the driver took none as its answer");
        } else if (!isWrite && !waits) {
            std::lock_guard<std::mutex> g(traceLock_);
            bool ever = false;
            for (const auto &entry : lastFromBus_) {
                bool ext = (entry.first >> 31) != 0;
                ever = ever || (ext == e.ext && ((entry.first & 0x1FFFFFFFu) & e.mask) == (e.id & e.mask));
            }
            if (!ever) notes.push_back("no frame " + id + " received since the start: the value is not the device's");
        } else if (isWrite && d->TransType == 1 && d->AckLen > 0 && result == 1) {
            // The driver answered once the frame was sent; the tool waits
            // out the definition's outTIME for the acknowledgement itself.
            auto until = std::chrono::steady_clock::now() +
                         std::chrono::microseconds(static_cast<long long>((d->outTIME - ms) * 1000));
            bool acked = seen(e, false, d);
            if (!acked) {
                // Woken by each frame the trace shows.
                std::unique_lock<std::mutex> g(traceLock_);
                acked = traced_.wait_until(g, until, [&] {
                    for (const SeenFrame &s : during_)
                        if (!s.fromDriver && e.Matches(s.frame) && IsAcknowledgement(d, s.frame)) return true;
                    return false;
                });
            }
            if (!acked) {
                notes.push_back("no acknowledgement " + AckText(d, e) + " within " + std::to_string(d->outTIME) +
                                " ms");
                unacknowledged = true;
            }
        }
    }
    std::lock_guard<std::mutex> g(traceLock_);
    recording_ = false;
    // A negative answer the device sent during the request, by its name.
    for (const FrameDef *d : defs) {
        std::string named = namedNegative(d, AnswerOf(d));
        if (!named.empty()) notes.push_back("the device answered with " + named);
    }
    return notes;
}

}  // namespace hmihost
