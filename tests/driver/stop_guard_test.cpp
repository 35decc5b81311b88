// Stop while host threads are inside requests: stop waits for them before it
// releases anything, and requests that arrive while stopping or stopped
// answer 0. Run under TSan and ASan, this is where a released context would
// show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/driver/fixture.h"

namespace {

using drivertest::AddrLow;
using drivertest::Host;
using drivertest::kCdataWord;

constexpr uint32_t kCtrlBit = AddrLow('X', 1);
constexpr uint32_t kCsByte = AddrLow('B', 129);

auto RequestSlot(const Host &h) { return reinterpret_cast<RequestCallback>(h.device.Callbacks[3]); }

TEST(StopGuard, StopWaitsForARequestThatIsInside) {
    // A read over addresses no definition covers walks the definitions and
    // pauses 30 ms per address: 80 of them outlast the receive thread's end,
    // so only the request guard keeps stop from releasing under the walk.
    Host h("running");
    ASSERT_EQ(h.Start(), 1);
    // Wait until the link is open, so the read really walks.
    for (int i = 0; i < 500 && h.Context()->Link->State.load() != LINK_OPEN; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::atomic<int> phase{0};
    std::atomic<int32_t> result{-1};
    std::thread reader([&] {
        uint16_t words[80] = {};
        phase.store(1);
        result.store(RequestSlot(h)(&h.device, kCdataWord, 1000, 0, words, 80, 0));
    });
    // Stop only once the read is inside the driver.
    while (phase.load() == 0 || Module().InFlight.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(h.Stop(), 1);
    // Whatever the read answers, it has left the driver before stop released
    // (the reader's own next step may not have run yet on a loaded machine).
    EXPECT_EQ(Module().InFlight.load(), 0);
    reader.join();
    EXPECT_TRUE(result.load() == 0 || result.load() == 1);
    EXPECT_EQ(static_cast<void *>(h.Context()), nullptr);
}

TEST(StopGuard, ManyRequestersAndAStopperRepeatedly) {
    for (int round = 0; round < 3; ++round) {
        Host h("running");
        ASSERT_EQ(h.Start(), 1);
        std::atomic<bool> stopped{false};
        std::atomic<int> lateNonZero{0};
        std::atomic<long> served{0};
        std::vector<std::thread> requesters;
        const uint32_t lows[] = {kCtrlBit, kCsByte, kCdataWord, AddrLow('W', 77)};
        for (int t = 0; t < 6; ++t) {
            requesters.emplace_back([&, t] {
                uint16_t words[4] = {};
                RequestCallback request = RequestSlot(h);
                for (int i = 0; i < 100000; ++i) {
                    bool after = stopped.load();
                    uint32_t low = lows[(t + i) % 4];
                    int32_t dir = low == kCdataWord ? 0 : i & 1;
                    int32_t r = request(&h.device, low, 0, dir, words, 1, 0);
                    if (after && r != 0) lateNonZero.fetch_add(1);
                    served.fetch_add(1);
                    if (after) break;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(h.Stop(), 1);
        stopped.store(true);
        for (std::thread &t : requesters) t.join();
        EXPECT_EQ(lateNonZero.load(), 0);
        EXPECT_GT(served.load(), 0);
        EXPECT_EQ(static_cast<void *>(h.Context()), nullptr);
        EXPECT_EQ(h.device.Running, 0);
    }
}

// Host threads that call again as soon as a request answers (a poll loop
// retrying a read that answered 0) must not keep stop waiting: requests that
// arrive after the stop began are turned away without being counted in. The
// bound is far above what a stop takes; requesters give up past it, so a
// starved stop fails the test instead of hanging it.
TEST(StopGuard, SixteenPollingThreadsDoNotStarveTheStop) {
    constexpr int kThreads = 16;
    constexpr long long kBoundMs = 5000;
    long long slowest = 0;
    for (int round = 0; round < 8; ++round) {
        Host h("running");
        ASSERT_EQ(h.Start(), 1);
        std::atomic<bool> stopDone{false}, giveUp{false};
        std::atomic<long> calls{0};
        std::vector<std::thread> requesters;
        const uint32_t lows[] = {kCtrlBit, kCsByte, kCdataWord, AddrLow('W', 77)};
        for (int t = 0; t < kThreads; ++t) {
            requesters.emplace_back([&, t] {
                uint16_t words[2] = {};
                RequestCallback request = RequestSlot(h);
                for (int i = 0; !stopDone.load() && !giveUp.load(); ++i) {
                    request(&h.device, lows[(t + i) % 4], 0, 0, words, 1, 0);
                    calls.fetch_add(1);
                }
            });
        }
        while (calls.load() < 2 * kThreads) std::this_thread::yield();
        const auto t0 = std::chrono::steady_clock::now();
        std::thread stopper([&] {
            EXPECT_EQ(h.Stop(), 1);
            stopDone.store(true);
        });
        while (!stopDone.load() && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(kBoundMs))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(stopDone.load()) << "round " << round << ": stop still waiting after " << ms << " ms";
        giveUp.store(true);
        stopper.join();
        for (std::thread &t : requesters) t.join();
        if (ms > slowest) slowest = ms;
    }
    std::printf("slowest stop with %d polling threads: %lld ms\n", kThreads, slowest);
}

}  // namespace
