// The frames the driver sends on its own, loaded from a protocol file and
// seen by a device on the virtual bus: the start-up frame, a heartbeat, a
// cyclic command whose next frame carries the host's write and an alive
// counter, and nothing after the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "adapters/virtual/vbus_peer.h"
#include "os/os.h"
#include "tests/driver/fixture.h"

namespace {

class Recorder {
public:
    Recorder() : peer_(VbusPeerOpen()) {
        EXPECT_GT(peer_, 0);
        thread_ = std::thread([this] {
            CanMsg m;
            while (running_)
                if (VbusPeerRecv(peer_, &m, 20) == 1) {
                    std::lock_guard<std::mutex> l(mutex_);
                    frames_.push_back(m);
                }
        });
    }
    ~Recorder() {
        running_ = false;
        thread_.join();
        VbusPeerClose(peer_);
    }
    std::vector<CanMsg> Frames() {
        std::lock_guard<std::mutex> l(mutex_);
        return frames_;
    }
    std::vector<CanMsg> Of(uint32_t id) {
        std::vector<CanMsg> out;
        for (const CanMsg &m : Frames())
            if (m.Id == id) out.push_back(m);
        return out;
    }

private:
    int peer_;
    std::atomic<bool> running_{true};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<CanMsg> frames_;
};

TEST(OwnSends, StartFrameHeartbeatAndCyclicCommandFromTheFile) {
    Recorder device;
    drivertest::Host host("own_sends");
    ASSERT_EQ(host.Start(), 1);
    OsSleep(120);
    uint16_t value = 0x1234, mark = 1;
    ASSERT_EQ(host.Request(drivertest::kCdataWord, 0, 1, &value, 1), 1);
    ASSERT_EQ(host.Request(drivertest::kCdataWord, 10, 1, &mark, 1), 1);
    OsSleep(200);
    const std::vector<CanMsg> all = device.Frames();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].Id, 0x000u) << "the start-up frame goes first";
    ASSERT_EQ(device.Of(0x000).size(), 1u);
    EXPECT_EQ(device.Of(0x000)[0].Data[0], 0x01);
    EXPECT_GE(device.Of(0x77F).size(), 4u);

    const std::vector<CanMsg> cmd = device.Of(0x210);
    for (size_t i = 0; i < cmd.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cmd[i].Len, 3);
        EXPECT_EQ(cmd[i].Data[2], uint8_t(i % 4)) << "the alive counter";
    }
    // The write sent nothing of its own: in the bus's order, every command
    // frame after the mark (the plain write that followed it) carries it.
    size_t at = 0;
    while (at < all.size() && all[at].Id != 0x2FE) ++at;
    ASSERT_LT(at, all.size());
    size_t after = 0;
    for (size_t i = at + 1; i < all.size(); ++i) {
        if (all[i].Id != 0x210) continue;
        ++after;
        EXPECT_EQ(all[i].Data[0], 0x12);
        EXPECT_EQ(all[i].Data[1], 0x34);
    }
    EXPECT_GE(after, 3u);

    ASSERT_EQ(host.Stop(), 1);
    OsSleep(30);
    const size_t atStop = device.Frames().size();
    OsSleep(100);
    EXPECT_EQ(device.Frames().size(), atStop) << "nothing after the stop";
}

}  // namespace
