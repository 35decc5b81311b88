// The virtual bus through its exported entries, as the driver and the
// simulated devices use it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_peer.h"

namespace {

constexpr uint32_t T = CAN_DEVICE_TYPE, I = CAN_DEVICE_INDEX, C = CAN_CHANNEL;

CanMsg Frame(uint32_t id, uint8_t len = 2, uint8_t fill = 0) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id;
    m.Len = len;
    for (uint8_t i = 0; i < 8; i++) m.Data[i] = static_cast<uint8_t>(fill + i);
    return m;
}

CanChannelConfig Config(uint32_t kbit) { return CanChannelConfig{{0, 0, 0, 0, kbit, 0}}; }

int StartChannel(uint32_t kbit = 250) {
    CanChannelConfig cfg = Config(kbit);
    return AdapterOpen(T, I, 0) && AdapterInit(T, I, C, &cfg) && AdapterStart(T, I, C);
}

// Every test starts and ends with a closed channel and no peers of its own.
class Vbus : public ::testing::Test {
protected:
    std::vector<int> peers;
    int Peer() {
        int p = VbusPeerOpen();
        EXPECT_GT(p, 0);
        peers.push_back(p);
        return p;
    }
    void TearDown() override {
        for (int p : peers) VbusPeerClose(p);
        AdapterReset(T, I, C);
        AdapterClose(T, I);
        AdapterFailNext(0);
    }
};

TEST_F(Vbus, ChannelWalksThroughItsStatesAndReportsTheBitRate) {
    CanChannelConfig cfg = Config(500);
    EXPECT_EQ(AdapterChannelState(), 0);
    EXPECT_EQ(AdapterInit(T, I, C, &cfg), 0u) << "initialise before open";
    EXPECT_EQ(AdapterOpen(T, I, 0), 1u);
    EXPECT_EQ(AdapterChannelState(), 1);
    EXPECT_EQ(VbusChannelState(), 1) << "the first name, kept for outside tools";
    EXPECT_EQ(AdapterOpen(T, I, 0), 0u) << "the device has one owner";
    EXPECT_EQ(AdapterStart(T, I, C), 0u) << "start before initialise";
    EXPECT_EQ(AdapterInit(T, I, C, nullptr), 0u);
    EXPECT_EQ(AdapterInit(T, I, C, &cfg), 1u);
    EXPECT_EQ(AdapterChannelState(), 2);
    EXPECT_EQ(VbusChannelBitrate(), 0u) << "not started yet";
    EXPECT_EQ(AdapterStart(T, I, C), 1u);
    EXPECT_EQ(AdapterChannelState(), 3);
    EXPECT_EQ(VbusChannelBitrate(), 500u);
    EXPECT_EQ(AdapterInit(T, I, C, &cfg), 0u) << "a started channel keeps its rate";
    EXPECT_EQ(AdapterReset(T, I, C), 1u);
    EXPECT_EQ(AdapterChannelState(), 2);
    EXPECT_EQ(VbusChannelBitrate(), 0u);
    EXPECT_EQ(AdapterStart(T, I, C), 1u) << "a reset channel starts again";
    EXPECT_EQ(AdapterClose(T, I), 1u);
    EXPECT_EQ(AdapterChannelState(), 0);
    EXPECT_EQ(AdapterClose(T, I), 0u);
    EXPECT_EQ(AdapterReset(T, I, C), 0u);
}

TEST_F(Vbus, OnlyDeviceTwoIndexZeroChannelZeroExists) {
    CanChannelConfig cfg = Config(125);
    EXPECT_EQ(AdapterOpen(3, 0, 0), 0u);
    EXPECT_EQ(AdapterOpen(2, 1, 0), 0u);
    EXPECT_EQ(AdapterChannelState(), 0);
    ASSERT_EQ(AdapterOpen(T, I, 0), 1u);
    EXPECT_EQ(AdapterInit(T, I, 1, &cfg), 0u);
    EXPECT_EQ(AdapterInit(4, I, C, &cfg), 0u);
    ASSERT_EQ(AdapterInit(T, I, C, &cfg), 1u);
    EXPECT_EQ(AdapterStart(T, 1, C), 0u);
    EXPECT_EQ(AdapterStart(T, I, 1), 0u);
    ASSERT_EQ(AdapterStart(T, I, C), 1u);
    CanMsg m = Frame(1);
    EXPECT_EQ(AdapterTransmit(T, I, 1, &m, 1), 0u);
    EXPECT_LT(AdapterReceive(T, I, 1, &m, 1, 0), 0);
    EXPECT_EQ(AdapterReset(T, I, 1), 0u);
    EXPECT_EQ(AdapterClose(T, 1), 0u);
    EXPECT_EQ(AdapterChannelState(), 3);
}

TEST_F(Vbus, FailNextHitsTheNamedOperationOnce) {
    CanChannelConfig cfg = Config(250);
    struct Case { int op; int failedAt; } cases[] = {{1, 1}, {2, 2}, {3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        AdapterFailNext(c.op);
        uint32_t r[3] = {AdapterOpen(T, I, 0), 0, 0};
        if (r[0]) r[1] = AdapterInit(T, I, C, &cfg);
        if (r[1]) r[2] = AdapterStart(T, I, C);
        for (int step = 1; step <= 3; step++)
            EXPECT_EQ(r[step - 1], step < c.failedAt ? 1u : 0u) << "step " << step;
        AdapterReset(T, I, C);
        AdapterClose(T, I);
        EXPECT_EQ(StartChannel(), 1) << "the failure was used up";
        AdapterClose(T, I);
    }
    VbusFailNext(2);  // the first name, kept for outside tools
    AdapterFailNext(0);
    EXPECT_EQ(StartChannel(), 1) << "0 withdraws pending failures";
}

// Operation 4: the next transmit refuses every frame it is given, as a
// controller that lost its bus does, and only that one.
TEST_F(Vbus, FailNextTransmitRefusesOneCallsFrames) {
    int a = Peer();
    ASSERT_EQ(StartChannel(), 1);
    CanMsg msgs[2] = {Frame(0x11), Frame(0x12)}, in;
    VbusFailNext(4);
    EXPECT_EQ(AdapterTransmit(T, I, C, msgs, 2), 0u);
    EXPECT_EQ(VbusPeerRecv(a, &in, 20), 0) << "a refused frame reached the bus";
    EXPECT_EQ(AdapterTransmit(T, I, C, msgs, 2), 2u);
    ASSERT_EQ(VbusPeerRecv(a, &in, 1000), 1);
    EXPECT_EQ(in.Id, 0x11u);
    VbusFailNext(4);
    VbusFailNext(0);
    EXPECT_EQ(AdapterTransmit(T, I, C, msgs, 1), 1u) << "0 withdraws it";
}

TEST_F(Vbus, FramesReachEveryOtherNodeButNeverTheirSender) {
    int a = Peer(), b = Peer();
    ASSERT_EQ(StartChannel(), 1);
    CanMsg out = Frame(0x181, 8, 0x10), in;
    EXPECT_EQ(AdapterTransmit(T, I, C, &out, 1), 1u);
    for (int p : {a, b}) {
        ASSERT_EQ(VbusPeerRecv(p, &in, 1000), 1);
        EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
    }
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 0), 0) << "the channel does not hear itself";

    CanMsg fromA = Frame(0x201, 3, 0x40);
    fromA.Extended = 1;
    fromA.Remote = 1;
    EXPECT_EQ(VbusPeerSend(a, &fromA), 1);
    ASSERT_EQ(AdapterReceive(T, I, C, &in, 1, 1000), 1);
    EXPECT_EQ(std::memcmp(&in, &fromA, sizeof in), 0);
    ASSERT_EQ(VbusPeerRecv(b, &in, 1000), 1);
    EXPECT_EQ(std::memcmp(&in, &fromA, sizeof in), 0);
    EXPECT_EQ(VbusPeerRecv(a, &in, 0), 0) << "a peer does not hear itself";
}

TEST_F(Vbus, ChannelHearsPeersOnlyWhileStarted) {
    int a = Peer();
    CanMsg m = Frame(0x10), in;
    CanChannelConfig cfg = Config(250);
    EXPECT_EQ(VbusPeerSend(a, &m), 1) << "a bus without the driver still carries frames";
    ASSERT_EQ(AdapterOpen(T, I, 0), 1u);
    ASSERT_EQ(AdapterInit(T, I, C, &cfg), 1u);
    EXPECT_EQ(VbusPeerSend(a, &m), 1);
    EXPECT_EQ(AdapterTransmit(T, I, C, &m, 1), 0u) << "an unstarted channel sends nothing";
    EXPECT_LT(AdapterReceive(T, I, C, &in, 1, 0), 0);
    ASSERT_EQ(AdapterStart(T, I, C), 1u);
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 0), 0) << "frames from before the start are not kept";
    EXPECT_EQ(VbusPeerSend(a, &m), 1);
    AdapterReset(T, I, C);
    ASSERT_EQ(AdapterStart(T, I, C), 1u);
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 0), 0) << "a reset empties the queue";
}

TEST_F(Vbus, RefusesFramesLongerThanEightBytesAndUnknownPeers) {
    int a = Peer(), b = Peer();
    ASSERT_EQ(StartChannel(), 1);
    CanMsg msgs[3] = {Frame(1, 8), Frame(2, 9), Frame(3, 0)};
    EXPECT_EQ(AdapterTransmit(T, I, C, msgs, 3), 2u);
    CanMsg in;
    ASSERT_EQ(VbusPeerRecv(a, &in, 1000), 1);
    EXPECT_EQ(in.Id, 1u);
    ASSERT_EQ(VbusPeerRecv(a, &in, 1000), 1);
    EXPECT_EQ(in.Id, 3u);
    EXPECT_EQ(VbusPeerSend(b, &msgs[1]), 0);
    EXPECT_EQ(VbusPeerSend(b, nullptr), 0);
    EXPECT_EQ(VbusPeerSend(0, &msgs[0]), 0);
    EXPECT_EQ(VbusPeerSend(-3, &msgs[0]), 0);
    VbusPeerClose(b);
    EXPECT_EQ(VbusPeerSend(b, &msgs[0]), 0) << "a closed handle stays dead";
    EXPECT_EQ(VbusPeerRecv(b, &in, 0), 0);
    int c = Peer();
    EXPECT_NE(c, b) << "handles are not handed out twice";
    EXPECT_EQ(VbusPeerRecv(a, &in, 0), 0);
}

TEST_F(Vbus, FullQueueDropsTheNewestAndCountsThem) {
    int a = Peer(), b = Peer();
    ASSERT_EQ(StartChannel(), 1);
    const uint32_t extra = 10;
    for (uint32_t i = 0; i < 4096 + extra; i++) {
        CanMsg m = Frame(i);
        ASSERT_EQ(VbusPeerSend(a, &m), 1);
    }
    EXPECT_EQ(VbusDropped(0), extra);
    EXPECT_EQ(VbusDropped(b), extra);
    EXPECT_EQ(VbusDropped(a), 0u);
    CanMsg in;
    for (uint32_t i = 0; i < 4096; i++) {
        ASSERT_EQ(AdapterReceive(T, I, C, &in, 1, 0), 1);
        ASSERT_EQ(in.Id, i) << "oldest first, the overflow lost";
    }
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 0), 0);
    // Several at once when the caller makes room for them.
    for (uint32_t i = 0; i < 5; i++) {
        CanMsg m = Frame(100 + i);
        VbusPeerSend(a, &m);
    }
    CanMsg many[8];
    ASSERT_EQ(AdapterReceive(T, I, C, many, 8, 0), 5);
    for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(many[i].Id, 100 + i);
}

TEST_F(Vbus, ReceiveWaitsForItsTimeOutOrTheNextFrame) {
    int a = Peer();
    ASSERT_EQ(StartChannel(), 1);
    CanMsg in;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 100), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(75));
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(VbusPeerRecv(a, &in, 100), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(75));

    std::thread sender([a] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CanMsg m = Frame(0x77);
        VbusPeerSend(a, &m);
    });
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 20000), 1);
    EXPECT_EQ(in.Id, 0x77u);
    sender.join();
}

TEST_F(Vbus, WaitersLearnWhenTheirNodeGoesAway) {
    int a = Peer();
    ASSERT_EQ(StartChannel(), 1);
    std::atomic<int> channelResult{99}, peerResult{99};
    std::thread channel([&] {
        CanMsg in;
        channelResult = AdapterReceive(T, I, C, &in, 1, 20000);
    });
    std::thread peer([&] {
        CanMsg in;
        peerResult = VbusPeerRecv(a, &in, 20000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    AdapterReset(T, I, C);
    VbusPeerClose(a);
    channel.join();
    peer.join();
    EXPECT_LT(channelResult.load(), 0);
    EXPECT_EQ(peerResult.load(), 0);
}

// The wake ends a waiting receive at once; with nobody waiting it is kept
// for the next receive only, and queued frames stay for the call after.
TEST_F(Vbus, WakeEndsTheWaitingReceiveOrTheNextOneOnce) {
    int a = Peer();
    EXPECT_EQ(AdapterWake(3, 0, 0), 0u) << "no such device";
    EXPECT_EQ(AdapterWake(T, I, 1), 0u) << "no such channel";
    ASSERT_EQ(StartChannel(), 1);

    std::atomic<int> got{99};
    std::thread channel([&] {
        CanMsg in;
        got = AdapterReceive(T, I, C, &in, 1, 30000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(AdapterWake(T, I, C), 1u);
    channel.join();
    EXPECT_EQ(got.load(), 0);
    // A hang guard far above the few microseconds a wake takes, and far
    // below the 30 s the receive would wait without it.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));

    CanMsg m = Frame(0x55), in;
    ASSERT_EQ(VbusPeerSend(a, &m), 1);
    EXPECT_EQ(AdapterWake(T, I, C), 1u);
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 30000), 0) << "the flag ends the next receive";
    ASSERT_EQ(AdapterReceive(T, I, C, &in, 1, 30000), 1) << "once only; the frame stayed";
    EXPECT_EQ(in.Id, 0x55u);

    EXPECT_EQ(AdapterWake(T, I, C), 1u);
    AdapterReset(T, I, C);
    AdapterClose(T, I);
    ASSERT_EQ(StartChannel(), 1);
    ASSERT_EQ(VbusPeerSend(a, &m), 1);
    EXPECT_EQ(AdapterReceive(T, I, C, &in, 1, 30000), 1) << "a new open drops an old wake";
}

// Several senders at once, the driver among them: every receiver gets every
// other sender's frames, each sender's in the order it sent them.
TEST_F(Vbus, ConcurrentSendersKeepTheirOrderAtEveryReceiver) {
    constexpr int kPeers = 3;
    constexpr uint32_t kFrames = 1000;  // per sender; all fit in one queue
    int p[kPeers];
    for (int &h : p) h = Peer();
    ASSERT_EQ(StartChannel(), 1);
    std::vector<std::thread> senders;
    for (int s = 0; s <= kPeers; s++) {
        senders.emplace_back([&, s] {
            for (uint32_t i = 0; i < kFrames; i++) {
                CanMsg m = Frame(static_cast<uint32_t>(s) << 16 | i);
                if (s == kPeers) AdapterTransmit(T, I, C, &m, 1);
                else VbusPeerSend(p[s], &m);
            }
        });
    }
    auto drain = [&](int self, auto recv) {
        uint32_t next[kPeers + 1] = {};
        uint32_t total = 0;
        CanMsg in;
        while (total < kPeers * kFrames && recv(&in)) {
            uint32_t from = in.Id >> 16;
            EXPECT_NE(static_cast<int>(from), self);
            EXPECT_EQ(in.Id & 0xFFFF, next[from]++);
            total++;
        }
        EXPECT_EQ(total, kPeers * kFrames);
    };
    std::vector<std::thread> receivers;
    for (int r = 0; r < kPeers; r++)
        receivers.emplace_back([&, r] { drain(r, [&](CanMsg *m) { return VbusPeerRecv(p[r], m, 5000) == 1; }); });
    receivers.emplace_back([&] { drain(kPeers, [](CanMsg *m) { return AdapterReceive(T, I, C, m, 1, 5000) == 1; }); });
    for (auto &t : senders) t.join();
    for (auto &t : receivers) t.join();
    for (int h : p) EXPECT_EQ(VbusDropped(h), 0u);
}

}  // namespace

namespace {

// Peers come and go and the channel is reset and restarted while frames fly
// in every direction: nothing may crash, hang or race (run under TSan), and
// afterwards the bus still carries frames normally.
TEST_F(Vbus, SurvivesChurnOfPeersAndChannelWhileFramesFly) {
    int steady = Peer();
    ASSERT_EQ(StartChannel(), 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++) {
        threads.emplace_back([&] {  // short-lived peers that send and receive
            CanMsg m = Frame(0x300), in;
            while (!stop) {
                int p = VbusPeerOpen();
                if (!p) continue;
                VbusPeerSend(p, &m);
                VbusPeerRecv(p, &in, 1);
                VbusPeerClose(p);
            }
        });
    }
    threads.emplace_back([&] {  // the driver's side: transmit and receive
        CanMsg m = Frame(0x400), in;
        while (!stop) {
            AdapterTransmit(T, I, C, &m, 1);
            AdapterReceive(T, I, C, &in, 1, 1);
        }
    });
    threads.emplace_back([&] {  // a steady peer draining and sending
        CanMsg m = Frame(0x500), in;
        while (!stop) {
            VbusPeerSend(steady, &m);
            VbusPeerRecv(steady, &in, 1);
        }
    });
    for (int cycle = 0; cycle < 50; cycle++) {
        AdapterReset(T, I, C);
        AdapterStart(T, I, C);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto &t : threads) t.join();

    CanMsg in, m = Frame(0x600);
    while (AdapterReceive(T, I, C, &in, 1, 0) == 1) {
    }
    while (VbusPeerRecv(steady, &in, 0) == 1) {
    }
    ASSERT_EQ(VbusPeerSend(steady, &m), 1);
    ASSERT_EQ(AdapterReceive(T, I, C, &in, 1, 1000), 1);
    EXPECT_EQ(in.Id, 0x600u);
    ASSERT_EQ(AdapterTransmit(T, I, C, &m, 1), 1u);
    ASSERT_EQ(VbusPeerRecv(steady, &in, 1000), 1);
    EXPECT_EQ(in.Id, 0x600u);
}

}  // namespace

namespace {

// A node of a tool's own (AdapterNodeOpen) on the virtual bus is a peer of
// its own: it hears the channel and is heard by it, and opening or closing
// it never touches the channel's queue or state.
TEST_F(Vbus, ASecondNodeIsAPeerThatLeavesTheChannelAlone) {
    ASSERT_TRUE(StartChannel());
    int peer = Peer();
    CanMsg m = Frame(0x181);
    ASSERT_EQ(VbusPeerSend(peer, &m), 1);  // queued for the channel before the node comes
    AdapterNode *node = AdapterNodeOpen("virtual");
    ASSERT_NE(node, nullptr) << AdapterLastError();
    EXPECT_EQ(AdapterChannelState(), 3);
    CanMsg got{};
    ASSERT_EQ(AdapterReceive(T, I, C, &got, 1, 1000), 1) << "the node's open reset the channel's queue";
    EXPECT_EQ(got.Id, 0x181u);
    // Both ways between node and channel, and the other peer hears the node.
    CanMsg fromNode = Frame(0x581), fromChannel = Frame(0x601);
    ASSERT_EQ(AdapterNodeSend(node, &fromNode), 1u);
    ASSERT_EQ(AdapterReceive(T, I, C, &got, 1, 1000), 1);
    EXPECT_EQ(got.Id, 0x581u);
    ASSERT_EQ(VbusPeerRecv(peer, &got, 1000), 1);
    EXPECT_EQ(got.Id, 0x581u);
    ASSERT_EQ(AdapterTransmit(T, I, C, &fromChannel, 1), 1u);
    ASSERT_EQ(AdapterNodeRecv(node, &got, 1000), 1);
    EXPECT_EQ(got.Id, 0x601u);
    AdapterNodeClose(node);
    EXPECT_EQ(AdapterChannelState(), 3);
    ASSERT_EQ(VbusPeerSend(peer, &m), 1);
    EXPECT_EQ(AdapterReceive(T, I, C, &got, 1, 1000), 1) << "closing the node stopped the channel";
}

// The identifiers the driver listens to: others never reach the channel's
// queue (so a flood of them cannot push an answer out); peers still hear
// everything; a count of 0, or the device's close, lets everything in again.
TEST_F(Vbus, TheChannelQueuesOnlyWhatItListensTo) {
    ASSERT_TRUE(StartChannel());
    int sender = Peer(), listener = Peer();
    const CanListenId ids[] = {{0x581, 0x7FF}, {0x18DA00F1, 0x1FFF00FF}};
    ASSERT_EQ(AdapterListen(T, I, C, ids, 2), 1u);
    const struct {
        uint32_t id;
        bool heard;
    } cases[] = {{0x581, true}, {0x582, false}, {0x181, false}, {0x18DA10F1, true}, {0x18DB10F1, false}};
    for (const auto &c : cases) {
        CanMsg m = Frame(c.id), got{};
        m.Extended = c.id > 0x7FF;
        ASSERT_EQ(VbusPeerSend(sender, &m), 1);
        EXPECT_EQ(AdapterReceive(T, I, C, &got, 1, c.heard ? 1000 : 50), c.heard ? 1 : 0) << std::hex << c.id;
        EXPECT_EQ(VbusPeerRecv(listener, &got, 1000), 1) << "a peer hears every identifier";
    }
    ASSERT_EQ(AdapterListen(T, I, C, nullptr, 0), 1u);
    CanMsg m = Frame(0x182), got{};
    ASSERT_EQ(VbusPeerSend(sender, &m), 1);
    EXPECT_EQ(AdapterReceive(T, I, C, &got, 1, 1000), 1);
    ASSERT_EQ(AdapterListen(T, I, C, ids, 1), 1u);
    AdapterReset(T, I, C);
    AdapterClose(T, I);
    EXPECT_EQ(AdapterListen(T, I, C, ids, 1), 0u) << "a closed device";
    ASSERT_TRUE(StartChannel());
    ASSERT_EQ(VbusPeerSend(sender, &m), 1);
    EXPECT_EQ(AdapterReceive(T, I, C, &got, 1, 1000), 1) << "the filter outlived the close";
}

}  // namespace
