// The UDP backend between two nodes of this process (the driver's channel
// and a tool's node), in a network namespace of the test's own: every kind
// of frame both ways, nobody hears itself, transmits from many threads while
// a receive waits, and the wait ends at a wake, a reset or a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "adapters/adapter_tools.h"

namespace {

constexpr uint32_t T = CAN_DEVICE_TYPE, I = CAN_DEVICE_INDEX, C = CAN_CHANNEL;
// The channel and the node both get this text. They find each other only because it is the same,
// so a test that changes one must change the other.
constexpr const char *kBus = "udp:239.74.163.9:43119";

// Zeroes the whole struct first because the tests compare frames with memcmp over sizeof m, unused
// data bytes included. Data byte i is the low byte of id + i, so Frame(0x702, false, false, 2)
// carries 02 03. A remote frame keeps its Len but no data. Callers pass at most 8 as len.
CanMsg Frame(uint32_t id, bool ext, bool rtr, uint8_t len) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id, m.Extended = ext, m.Remote = rtr, m.Len = len;
    for (uint8_t i = 0; i < len && !rtr; i++) m.Data[i] = static_cast<uint8_t>(id + i);
    return m;
}

class UdpBus : public ::testing::Test {
protected:
    // Null until the open succeeds. GoogleTest runs TearDown even after an ASSERT in SetUp has
    // failed, so AdapterNodeClose can be handed this null.
    AdapterNode *node = nullptr;
    void SetUp() override {
        CanChannelConfig cfg{{0, 0, 0, 0, 500, 0}};
        ASSERT_EQ(AdapterSetBus(kBus), 1u);
        ASSERT_TRUE(AdapterOpen(T, I, 0) && AdapterInit(T, I, C, &cfg) && AdapterStart(T, I, C)) << AdapterLastError();
        node = AdapterNodeOpen(kBus);
        ASSERT_NE(node, nullptr) << AdapterLastError();
    }
    // Undoes SetUp in reverse: the node, the channel, the device, and the bus setting last.
    void TearDown() override {
        AdapterNodeClose(node);
        AdapterReset(T, I, C);
        AdapterClose(T, I);
        AdapterSetBus(nullptr);
    }
};

TEST_F(UdpBus, EveryKindOfFrameCrossesBothWaysAndNobodyHearsItself) {
    // Four kinds times nine lengths make 36 frames, each with an identifier of its own, so a frame
    // left over from an earlier round cannot pass for the current one.
    std::vector<CanMsg> frames;
    for (uint8_t len = 0; len <= 8; len++) {
        frames.push_back(Frame(0x700 + len, false, false, len));
        frames.push_back(Frame(0x1ABCDE00 + len, true, false, len));
        frames.push_back(Frame(0x100 + len, false, true, len));
        frames.push_back(Frame(0x18DA0000 + len, true, true, len));
    }
    for (const CanMsg &m : frames) {
        SCOPED_TRACE(testing::Message() << std::hex << m.Id);
        CanMsg in;
        // Both directions carry the same bytes, so an echo could match in its own round. It would
        // then push the queue back by one and show as a mismatch in the next round, or after the
        // last round in the two empty receives below.
        ASSERT_EQ(AdapterTransmit(T, I, C, &m, 1), 1u) << AdapterLastError();
        ASSERT_EQ(AdapterNodeRecv(node, &in, 5000), 1);
        EXPECT_EQ(std::memcmp(&in, &m, sizeof m), 0);
        ASSERT_EQ(AdapterNodeSend(node, &m), 1u);
        ASSERT_EQ(AdapterReceive(T, I, C, &in, 1, 5000), 1);
        EXPECT_EQ(std::memcmp(&in, &m, sizeof m), 0);
    }
    CanMsg in;
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 100), 0) << "the channel does not hear its own frames";
    EXPECT_EQ(AdapterNodeRecv(node, &in, 100), 0) << "nor the node its own";
    // Built with 8 and raised to 9 afterwards, since Frame fills as many data bytes as it is told.
    CanMsg tooLong = Frame(0x123, false, false, 8);
    tooLong.Len = 9;
    EXPECT_EQ(AdapterTransmit(T, I, C, &tooLong, 1), 0u);
    EXPECT_NE(std::string(AdapterLastError()).find("at most 8"), std::string::npos) << AdapterLastError();
}

// The driver transmits from request threads while its receive thread waits.
TEST_F(UdpBus, TransmitsFromManyThreadsWhileAReceiveWaits) {
    constexpr int kThreads = 8, kFrames = 200;
    // A receive with room for one frame cannot return 99, so the value shows whether the result
    // was ever stored.
    std::atomic<int32_t> waited{99};
    std::thread receiver([&] {
        CanMsg in;
        waited = AdapterReceive(T, I, C, &in, 1, 20000);
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; t++)
        senders.emplace_back([t] {
            for (int i = 0; i < kFrames; i++) {
                // The identifier holds thread and sequence number: thread 3, frame 5 gives
                // 0x30005. The highest, 0x700C7, fits the 29 bits of an extended frame.
                CanMsg m = Frame(static_cast<uint32_t>(t << 16 | i), true, false, 8);
                EXPECT_EQ(AdapterTransmit(T, I, C, &m, 1), 1u);
                // A pause now and then keeps the group within the receive buffer.
                if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    // The next sequence number expected of each thread. Threads may interleave freely, but one
    // lost frame makes every later one of its thread fail too.
    int next[kThreads] = {};
    int got = 0;
    CanMsg in;
    // Five seconds of silence end the loop, so lost frames show in the count below and not as a
    // hang.
    while (got < kThreads * kFrames && AdapterNodeRecv(node, &in, 5000) == 1) {
        int t = static_cast<int>(in.Id >> 16), i = static_cast<int>(in.Id & 0xFFFF);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]++) << "each thread's frames in its order";
        CanMsg want = Frame(in.Id, true, false, 8);
        EXPECT_EQ(std::memcmp(&in, &want, sizeof in), 0);
        got++;
    }
    // All senders finish before the wake, so the waiting receive was exposed to all 1600 frames of
    // its own channel.
    for (std::thread &s : senders) s.join();
    EXPECT_EQ(got, kThreads * kFrames);
    EXPECT_EQ(AdapterWake(T, I, C), 1u);
    receiver.join();
    EXPECT_EQ(waited.load(), 0) << "the wake ended the receive, none of the channel's own frames did";
}

TEST_F(UdpBus, AResetReleasesTheWaiterAndFramesFromBeforeTheStartAreDropped) {
    std::atomic<int32_t> waited{99};
    std::thread receiver([&] {
        CanMsg in;
        waited = AdapterReceive(T, I, C, &in, 1, 20000);
    });
    // Gives the receiver time to enter its wait, so that the reset meets a waiting call.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(AdapterReset(T, I, C), 1u);
    receiver.join();
    EXPECT_LT(waited.load(), 0);
    // Ten seconds lies well below the receive's own limit of 20, so a plain timeout cannot pass
    // for a release by the reset.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    CanMsg m = Frame(0x321, false, false, 2), in;
    ASSERT_EQ(AdapterNodeSend(node, &m), 1u);
    // Lets the datagram arrive while the channel is still stopped. Without the pause it could come
    // in after the start and be received rightly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(AdapterStart(T, I, C), 1u);
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 200), 0) << "sent while the channel was stopped";
    ASSERT_EQ(AdapterNodeSend(node, &m), 1u);
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 5000), 1);
    // Starting at 99 proves that the call writes both counters. The frame discarded at the start
    // must appear in neither.
    uint32_t dropped = 99, rejected = 99;
    EXPECT_EQ(AdapterBusCounters(&dropped, &rejected), 1u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(rejected, 0u);
}

}  // namespace
