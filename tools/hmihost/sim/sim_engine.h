// Runs the simulated devices of a simulation file on one node of the bus and
// reports every frame it sees or sends, so the trace needs no node of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tools/hmihost/sim/sim_rules.h"

namespace hmihost {

// One node of the bus.
class BusPort {
public:
    virtual ~BusPort() = default;
    virtual bool Send(const CanFrame &f) = 0;
    // The next frame another node put on the bus, waiting up to waitMs.
    virtual bool Recv(CanFrame &f, unsigned waitMs) = 0;
};

// Called on the engine's thread for each frame, in bus order; fromDriver is
// false for the frames the simulation sent itself.
using FrameObserver = std::function<void(const CanFrame &f, bool fromDriver)>;

class SimEngine {
public:
    SimEngine(BusPort &port, SimFile sim, FrameObserver observer);
    ~SimEngine();
    void Start();
    void Stop();

    // Handles one received frame and the sends that are due; the thread calls
    // it in a loop, tests may drive it directly.
    void Step(unsigned maxWaitMs);

    // Puts f on the bus from the simulated devices' node, now, from any
    // thread; false when the bus refused it.
    bool Inject(const CanFrame &f);

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::vector<CanFrame> frames;
        size_t rule = 0;  // Every rules reschedule themselves
        bool periodic = false;
    };

    void Handle(const CanFrame &f);
    void Pause(const SimRule &r, bool pause);
    void SendDue();
    bool Send(const CanFrame &f);
    unsigned MsUntilNext(unsigned cap) const;

    BusPort &port_;
    SimFile sim_;
    FrameObserver observer_;
    std::vector<Pending> pending_;
    std::set<uint64_t> paused_;  // identifiers (and the extended flag) of paused periodic frames
    std::mutex sendLock_;  // a send and its report, so the trace keeps bus order
    std::atomic<bool> run_{false};
    std::thread thread_;
};

}  // namespace hmihost
