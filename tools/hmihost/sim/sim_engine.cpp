#include "tools/hmihost/sim/sim_engine.h"

#include <algorithm>

namespace hmihost {

namespace {

uint64_t IdKey(uint32_t id, bool ext) { return (uint64_t{ext} << 32) | id; }

}  // namespace

SimEngine::SimEngine(BusPort &port, SimFile sim, FrameObserver observer)
    : port_(port), sim_(std::move(sim)), observer_(std::move(observer)) {
    Clock::time_point now = Clock::now();
    for (size_t i = 0; i < sim_.rules.size(); ++i) {
        const SimRule &r = sim_.rules[i];
        if (r.kind != SimRule::Every) continue;
        Pending p;
        p.due = now + std::chrono::milliseconds(r.periodMs);
        for (const FrameText &t : r.sends) p.frames.push_back(BuildFrame(t, CanFrame{}));
        p.rule = i;
        p.periodic = true;
        pending_.push_back(p);
        if (r.paused) Pause(r, true);
    }
}

void SimEngine::Pause(const SimRule &r, bool pause) {
    for (const FrameText &t : r.sends) {
        if (pause)
            paused_.insert(IdKey(t.id, t.ext));
        else
            paused_.erase(IdKey(t.id, t.ext));
    }
}

SimEngine::~SimEngine() { Stop(); }

void SimEngine::Start() {
    if (run_.exchange(true)) return;
    thread_ = std::thread([this] {
        while (run_.load()) Step(20);
    });
}

void SimEngine::Stop() {
    run_.store(false);
    if (thread_.joinable()) thread_.join();
}

void SimEngine::Step(unsigned maxWaitMs) {
    SendDue();
    CanFrame f;
    if (port_.Recv(f, MsUntilNext(maxWaitMs))) {
        if (observer_) observer_(f, true);
        Handle(f);
    }
    SendDue();
}

unsigned SimEngine::MsUntilNext(unsigned cap) const {
    Clock::time_point now = Clock::now();
    unsigned wait = cap;
    for (const Pending &p : pending_) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count();
        wait = std::min<unsigned>(wait, ms < 0 ? 0u : static_cast<unsigned>(ms));
    }
    return wait;
}

void SimEngine::Handle(const CanFrame &f) {
    for (const SimRule &r : sim_.rules) {
        if (r.kind == SimRule::Every || !FrameMatches(r.match, f)) continue;
        if (r.kind == SimRule::Stop || r.kind == SimRule::Start) {
            Pause(r, r.kind == SimRule::Stop);
            return;
        }
        Pending p;
        p.due = Clock::now() + std::chrono::milliseconds(r.delayMs);
        if (r.kind == SimRule::Reply)
            for (const FrameText &t : r.sends) p.frames.push_back(BuildFrame(t, f));
        else if (r.kind == SimRule::ReplyMulti)
            p.frames = MultiFrames(r, f);
        else if (r.kind == SimRule::Abort)
            p.frames.push_back(AbortFrame(r, f));
        if (!p.frames.empty()) pending_.push_back(p);
        return;  // the first matching rule decides, silent ones included
    }
}

void SimEngine::SendDue() {
    Clock::time_point now = Clock::now();
    // Sends in the order they fell due; periodic entries stay and move on.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Pending &a, const Pending &b) { return a.due < b.due; });
    std::vector<Pending> keep;
    for (Pending &p : pending_) {
        if (p.due > now) {
            keep.push_back(p);
            continue;
        }
        for (const CanFrame &f : p.frames)
            if (!p.periodic || !paused_.count(IdKey(f.id, f.ext))) Send(f);
        if (p.periodic) {
            p.due += std::chrono::milliseconds(sim_.rules[p.rule].periodMs);
            if (p.due < now) p.due = now;
            keep.push_back(p);
        }
    }
    pending_.swap(keep);
}

bool SimEngine::Send(const CanFrame &f) {
    std::lock_guard<std::mutex> g(sendLock_);
    if (!port_.Send(f)) return false;
    if (observer_) observer_(f, false);
    return true;
}

bool SimEngine::Inject(const CanFrame &f) { return Send(f); }

}  // namespace hmihost
