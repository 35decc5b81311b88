// The send gate: the control byte and the gate mode decide, and a one-shot
// setting releases exactly one frame whichever threads race for it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "can/recv_thread.h"
#include "can/send_gate.h"
#include "tests/can/can_rig.h"

namespace {

class Gate : public ChannelTest {
protected:
    FrameDef *d = nullptr;
    void AddDefs() override {
        d = rig.Add(0x55, 0, 1);
        d->DataLen = 2;
        d->MulDataRspLen = 3;
        AddMulBuffers(d);  // MulDataRsp for the multi-frame send
    }
};

TEST_F(Gate, Modes) {
    // mode, control byte before, results of two sends, control byte after
    struct Row { int32_t mode; uint8_t before; int first, second; uint8_t after; } rows[] = {
        {0, 0, 1, 1, 0}, {1, 1, 1, 0, 0}, {1, 0, 0, 0, 0},
        {2, 1, 1, 1, 1}, {2, 0, 0, 0, 0}, {3, 1, 0, 0, 1}, {-1, 1, 0, 0, 1},
    };
    d->OpCtrlBitNo = 300;  // control byte 44
    for (const Row &r : rows) {
        SCOPED_TRACE(r.mode);
        d->OpCtrlBitType = r.mode;
        rig.ctrl[44] = r.before;
        TxFrame tx{};
        EXPECT_EQ(GatedSendFrame(d, &tx, rig.link), r.first);
        EXPECT_EQ(GatedSendFrame(d, &tx, rig.link), r.second);
        EXPECT_EQ(rig.ctrl[44].load(), r.after);
        EXPECT_EQ(rig.Sent().size(), size_t(r.first + r.second));
    }
    TxFrame tx{};
    d->OpCtrlBitType = 0;
    EXPECT_EQ(GatedSendFrame(nullptr, &tx, rig.link), 0);
    EXPECT_EQ(GatedSendFrame(d, nullptr, rig.link), 0);
    EXPECT_EQ(GatedSendFrame(d, &tx, nullptr), 0);
}

TEST_F(Gate, MulFrameThroughTheGate) {
    d->MulFrameType = 2;
    d->OpCtrlBitType = 1;
    d->OpCtrlBitNo = 7;
    TxFrame tx{};
    EXPECT_EQ(GatedSendMulFrame(d, &tx, rig.link), 0);
    rig.ctrl[7] = 1;
    EXPECT_EQ(GatedSendMulFrame(d, &tx, rig.link), 1);
    auto got = rig.Sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Len, 3);
    EXPECT_EQ(rig.ctrl[7].load(), 0);
}

// Four racers, made once, are let go together in each round (a thread made
// per round would start long after the one before it under Wine).
TEST_F(Gate, OneSettingReleasesOneSend) {
    d->OpCtrlBitType = 1;
    d->OpCtrlBitNo = 9;
    constexpr int racerCount = 4, rounds = 200;
    std::atomic<int> sent{0};
    std::mutex m;
    std::condition_variable cv;
    int round = 0, done = 0;  // under m; round -1 ends the racers
    std::vector<std::thread> racers;
    for (int t = 0; t < racerCount; ++t)
        racers.emplace_back([&] {
            for (int seen = 0;;) {
                {
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait(lock, [&] { return round != seen; });
                    if (round < 0) return;
                    seen = round;
                }
                TxFrame tx{};
                sent += GatedSendFrame(d, &tx, rig.link);
                std::lock_guard<std::mutex> lock(m);
                ++done;
                cv.notify_all();
            }
        });
    for (int r = 1; r <= rounds; ++r) {
        rig.ctrl[9] = 1;
        std::unique_lock<std::mutex> lock(m);
        round = r;
        done = 0;
        cv.notify_all();
        cv.wait(lock, [&] { return done == racerCount; });
    }
    {
        std::lock_guard<std::mutex> lock(m);
        round = -1;
        cv.notify_all();
    }
    for (auto &t : racers) t.join();
    EXPECT_EQ(sent.load(), rounds);
    EXPECT_EQ(rig.Sent().size(), size_t(rounds));
}

}  // namespace
