// What a host sees of the link's answers, through the driver's callbacks
// with a device on the virtual bus: requests right after the start and on a
// link whose adapter failed, remote frames on a read's answer identifier,
// and a stop while a read waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_peer.h"
#include "tests/driver/fixture.h"
#include "tests/support/can_frame.h"

namespace {

using drivertest::Host;
using drivertest::kCdataWord;
using Clock = std::chrono::steady_clock;

CanMsg Frame(uint32_t id, const std::vector<uint8_t> &data, bool remote = false, bool ext = false) {
    return MakeCanMsg(id, data, ext, remote);
}

// A device on its own peer node: records what the driver sends and answers
// by a rule (the rule runs on the device's thread and may send anything).
class Device {
public:
    using Rule = std::function<void(Device &, const CanMsg &)>;
    explicit Device(Rule rule = nullptr) : rule_(std::move(rule)), peer_(VbusPeerOpen()) {
        EXPECT_GT(peer_, 0);
        thread_ = std::thread([this] { Run(); });
    }
    ~Device() {
        running_ = false;
        thread_.join();
        VbusPeerClose(peer_);
    }
    void Send(const CanMsg &m) { EXPECT_EQ(VbusPeerSend(peer_, &m), 1); }
    size_t Seen(uint32_t id) {
        std::lock_guard<std::mutex> l(mutex_);
        size_t n = 0;
        for (const CanMsg &m : seen_) n += m.Id == id;
        return n;
    }
    // Waits until at least count frames of id arrived.
    bool WaitSeen(uint32_t id, size_t count, uint32_t waitMs = 5000) {
        for (uint32_t waited = 0; waited < waitMs; waited += 2) {
            if (Seen(id) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    void Run() {
        while (running_) {
            CanMsg m;
            if (VbusPeerRecv(peer_, &m, 10) != 1) continue;
            {
                std::lock_guard<std::mutex> l(mutex_);
                seen_.push_back(m);
            }
            if (rule_) rule_(*this, m);
        }
    }
    Rule rule_;
    int peer_;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::vector<CanMsg> seen_;
    std::thread thread_;
};

// The read of CDATA:W0 (request 0x601) is answered with 0x581 12 34.
void AnswerRead(Device &d, const CanMsg &m) {
    if (m.Id == 0x601) d.Send(Frame(0x581, {0x12, 0x34}));
}

// The slave definition's answer to a remote frame on 0x583 tells that the
// receive side runs and has handled every frame sent before (it takes them
// in order). Asks again while the channel may not hear yet.
bool Settle(Device &device) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const size_t before = device.Seen(0x603);
        device.Send(Frame(0x583, {}, true));
        if (device.WaitSeen(0x603, before + 1, 50)) return true;
    }
    return false;
}

uint8_t Lamp(const Host &h, int n) { return h.Context()->Link->LampBytes[n].load(); }

// Requests issued at once after PLC_Init: the adapter is still being
// opened, and a request waits for the open instead of answering 1 with
// nothing done.
TEST(StartUpWindow, RequestsRightAfterTheStartAreServed) {
    Device device(AnswerRead);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Host h("answers");
        ASSERT_EQ(h.Start(), 1);
        uint16_t w = 0xEEEE;
        EXPECT_EQ(h.Request(kCdataWord, 0, 0, &w, 1), 1);
        EXPECT_EQ(w, 0x1234);
        ASSERT_EQ(h.Stop(), 1);

        ASSERT_EQ(h.Start(), 1);
        const size_t before = device.Seen(0x605);
        w = 0x0102;
        EXPECT_EQ(h.Request(kCdataWord, 40, 1, &w, 1), 1);
        EXPECT_TRUE(device.WaitSeen(0x605, before + 1)) << "the write went out";
        ASSERT_EQ(h.Stop(), 1);
    }
}

// An adapter that cannot be opened: the driver runs, but every request
// answers 0 and changes nothing; the read's lamp shows the failure.
TEST(StartUpWindow, ALinkWhoseAdapterFailedAnswersZero) {
    Device device(AnswerRead);
    Host h("answers");
    AdapterFailNext(1);
    ASSERT_EQ(h.Start(), 1);
    ASSERT_EQ(OsWaitEvent(&h.Context()->Link->ThreadEnd, 5000), 1);
    uint16_t w = 0xEEEE;
    EXPECT_EQ(h.Request(kCdataWord, 0, 0, &w, 1), 0);
    EXPECT_EQ(w, 0xEEEE);
    EXPECT_EQ(Lamp(h, 3), 1);
    EXPECT_EQ(h.Request(kCdataWord, 40, 1, &w, 1), 0);
    uint16_t bit = 1;
    EXPECT_EQ(h.Request(drivertest::AddrLow('X', 115), 0, 1, &bit, 1), 0) << "CTRL";
    EXPECT_EQ(h.Context()->Request.CtrlBit.load(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(device.Seen(0x601) + device.Seen(0x605), 0u) << "nothing was sent";
    EXPECT_EQ(h.Stop(), 1);
    AdapterFailNext(0);
}

// A remote frame on a read's answer identifier is the device's request, not
// its data: it never completes the read's wait, never replaces the data a
// read takes; a slave definition still answers it; an extended data frame
// with the number of a standard RespID still counts.
TEST(RemoteFrames, NeverTakenAsARead) {
    Device device([](Device &d, const CanMsg &m) {
        if (m.Id != 0x601) return;
        d.Send(Frame(0x581, {}, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        d.Send(Frame(0x581, {0x12, 0x34}));
    });
    Host h("answers");
    ASSERT_EQ(h.Start(), 1);
    ASSERT_TRUE(Settle(device)) << "a slave definition answers remote frames";
    uint16_t w = 0;
    EXPECT_EQ(h.Request(kCdataWord, 0, 0, &w, 1), 1);
    EXPECT_EQ(w, 0x1234) << "the data frame answered, not the remote frame before it";

    device.Send(Frame(0x582, {0xAA, 0xBB}));
    device.Send(Frame(0x582, {}, true));
    ASSERT_TRUE(Settle(device));
    EXPECT_EQ(h.Request(kCdataWord, 10, 0, &w, 1), 1);
    EXPECT_EQ(w, 0xAABB) << "the remote frame left the stored data alone";

    device.Send(Frame(0x582, {0xCC, 0xDD}, false, true));
    ASSERT_TRUE(Settle(device));
    EXPECT_EQ(h.Request(kCdataWord, 10, 0, &w, 1), 1);
    EXPECT_EQ(w, 0xCCDD) << "an extended data frame of the same number";
    EXPECT_EQ(h.Stop(), 1);
}

// Stop does not wait for a read of a silent device (outTIME 10 s): the read
// answers 0 at once, and with the adapter's wake the receive thread ends
// without its 1000 ms wait running out. The bounds are hang guards far
// above the few milliseconds both take.
TEST(Stop, ReleasesAWaitingReadAndWakesTheReceiveWait) {
    Device device;
    Host h("answers");
    ASSERT_EQ(h.Start(), 1);
    ASSERT_TRUE(Settle(device));
    std::atomic<int32_t> result{-1};
    std::thread reader([&] {
        uint16_t w = 0xEEEE;
        result = h.Request(kCdataWord, 30, 0, &w, 1);
    });
    const bool asked = device.WaitSeen(0x604, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = Clock::now();
    EXPECT_EQ(h.Stop(), 1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2000));
    reader.join();
    EXPECT_TRUE(asked);
    EXPECT_EQ(result.load(), 0);

    // An idle bus: the receive thread sits in its 1000 ms wait.
    ASSERT_EQ(h.Start(), 1);
    ASSERT_TRUE(Settle(device));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    t0 = Clock::now();
    EXPECT_EQ(h.Stop(), 1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
}

}  // namespace
