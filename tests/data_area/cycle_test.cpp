// The frames the driver sends on its own: cyclic definitions, their writes,
// gates and counters, the frames sent once at the start, and the stop.
#include <cstring>

#include "can/cycle_timer.h"
#include "os/os.h"
#include "tests/data_area/link_fixture.h"

namespace {

class CycleTest : public LinkFixture {
protected:
    FrameDef *AddCyclic(uint32_t cobid, int32_t cycle, int32_t onChange = 0, int32_t counter = 0,
                        int32_t mod = 0, int32_t atStart = 0) {
        FrameDef *def = AddDef(cobid, 0x7F0);
        def->PartInfo.OperType = 1;
        def->PartInfo.DataByteLen = 2;
        FrameOptions *o = AddFrameOptions(def);
        EXPECT_NE(o, nullptr);
        if (!o) return def;
        o->Cycle = cycle;
        o->CycleOnChange = onChange;
        o->CycleCounter = counter;
        o->CycleCounterMod = mod;
        o->SendAtStart = atStart;
        return def;
    }
    // The frames with identifier id recorded so far.
    std::vector<SeenFrame> FramesOf(uint32_t id) {
        std::vector<SeenFrame> out;
        for (const SeenFrame &f : device_.Frames())
            if (f.Msg.Id == id) out.push_back(f);
        return out;
    }
    int Write(FrameDef *def, uint16_t value) {
        DataStep step = Step('W', 0, 0);
        return WriteDataArea(link_, &state_, def, &step, &value, 1);
    }
};

// Each cyclic definition keeps its own period from its first frame on, so
// that the mean period over the run is the set one (deadlines advance by the
// period: a schedule of "now + period" comes out late by the handling of
// every frame); a plain write sends nothing and lands in the next frame.
TEST_F(CycleTest, PeriodsHoldAndTheNextFrameCarriesTheWrite) {
    FrameDef *fast = AddCyclic(0x210, 10);
    AddCyclic(0x211, 50);
    // A plain write definition: its frame marks, in the bus's order, the
    // moment after the cyclic definition's write returned.
    FrameDef *marker = AddDef(0x2FE, 0x7F0);
    marker->PartInfo.OperType = 1;
    marker->PartInfo.DataByteLen = 2;
    StartLink();
    OsSleep(300);
    ASSERT_EQ(Write(fast, 0xA55A), 1);
    ASSERT_EQ(Write(marker, 1), 1);
    OsSleep(700);
    const std::vector<SeenFrame> f10 = FramesOf(0x210), f50 = FramesOf(0x211);
    struct Row { const std::vector<SeenFrame> *Frames; double Period; } rows[] = {{&f10, 10}, {&f50, 50}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Period);
        const std::vector<SeenFrame> &f = *r.Frames;
        ASSERT_GE(f.size(), size_t(900 / r.Period));
        const double mean = double(f.back().Tick - f.front().Tick) / double(f.size() - 1);
        EXPECT_NEAR(mean, r.Period, r.Period * 0.03);
    }
    // The bus order: every frame of 0x210 after the mark carries the write,
    // and the write sent no frame of its own (0x210 keeps its count).
    const std::vector<SeenFrame> all = device_.Frames();
    size_t mark = 0;
    while (mark < all.size() && all[mark].Msg.Id != 0x2FE) ++mark;
    ASSERT_LT(mark, all.size());
    size_t after = 0;
    for (size_t i = mark + 1; i < all.size(); ++i) {
        if (all[i].Msg.Id != 0x210) continue;
        ++after;
        EXPECT_EQ(all[i].Msg.Data[0], 0xA5) << i;
        EXPECT_EQ(all[i].Msg.Data[1], 0x5A) << i;
    }
    EXPECT_GE(after, 50u);
    EXPECT_EQ(f10.front().Msg.Data[0], 0x00);
}

// CycleOnChange: a write sends at once, well before the next cyclic frame.
TEST_F(CycleTest, OnChangeSendsTheWriteAtOnce) {
    FrameDef *def = AddCyclic(0x220, 1000, 1);
    StartLink();
    ASSERT_TRUE(device_.WaitFrames(1));
    const uint32_t t0 = OsTickCount();
    ASSERT_EQ(Write(def, 0x1234), 1);
    ASSERT_TRUE(device_.WaitFrames(2, 500));
    const std::vector<SeenFrame> f = FramesOf(0x220);
    EXPECT_LT(f[1].Tick - t0, 500u);
    EXPECT_EQ(f[1].Msg.Data[0], 0x12);
    EXPECT_EQ(f[1].Msg.Data[1], 0x34);
}

// A gated cyclic definition sends only while its control byte is set (mode
// 2), and stops when it clears; mode 1 releases one frame per setting.
TEST_F(CycleTest, TheControlByteStartsAndStopsACyclicFrame) {
    FrameDef *held = AddCyclic(0x230, 10);
    held->OpCtrlBitType = 2;
    held->OpCtrlBitNo = 7;
    FrameDef *once = AddCyclic(0x231, 10);
    once->OpCtrlBitType = 1;
    once->OpCtrlBitNo = 8;
    StartLink();
    OsSleep(100);
    EXPECT_EQ(FramesOf(0x230).size(), 0u);
    link_->CtrlBytes[7].store(1);
    link_->CtrlBytes[8].store(1);
    OsSleep(150);
    EXPECT_GE(FramesOf(0x230).size(), 5u);
    EXPECT_EQ(FramesOf(0x231).size(), 1u);
    EXPECT_EQ(link_->CtrlBytes[8].load(), 0) << "the setting was used up";
    link_->CtrlBytes[7].store(0);
    OsSleep(30);  // a frame already on its way may still arrive
    const size_t stopped = FramesOf(0x230).size();
    OsSleep(100);
    EXPECT_EQ(FramesOf(0x230).size(), stopped);
}

// The counter byte counts in every frame the definition sends, cyclic or on
// change, modulo its CycleCounterMod, and leaves the other bytes alone.
TEST_F(CycleTest, CounterCountsEveryFrameModuloItsRange) {
    struct Case { uint32_t Id; int32_t Mod; int32_t Pos; int32_t Expect; } cases[] = {
        {0x240, 16, 3, 16}, {0x241, 0, 8, 256}, {0x242, 5, 1, 5},
    };
    std::vector<FrameDef *> defs;
    for (const Case &c : cases) {
        FrameDef *def = AddCyclic(c.Id, 5, 1, c.Pos, c.Mod);
        def->PartInfo.DataStart = c.Pos == 1 ? 2 : 1;
        defs.push_back(def);
    }
    StartLink();
    OsSleep(60);
    for (FrameDef *def : defs) ASSERT_EQ(Write(def, 0x7788), 1);
    OsSleep(150);
    for (size_t k = 0; k < defs.size(); ++k) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.Id);
        const std::vector<SeenFrame> f = FramesOf(c.Id);
        ASSERT_GE(f.size(), 20u);
        for (size_t i = 0; i < f.size(); ++i)
            ASSERT_EQ(f[i].Msg.Data[c.Pos - 1], uint8_t(i % size_t(c.Expect))) << "frame " << i;
        const int at = c.Pos == 1 ? 1 : 0;
        EXPECT_EQ(f.back().Msg.Data[at], 0x77);
        EXPECT_EQ(f.back().Msg.Data[at + 1], 0x88);
    }
}

// SendAtStart: one frame once the link is open, before the first cyclic
// frames, and never again.
TEST_F(CycleTest, StartFrameGoesOutOnceFirst) {
    AddCyclic(0x250, 20);
    AddCyclic(0x000, 0, 0, 0, 0, 1);
    StartLink();
    OsSleep(150);
    const std::vector<SeenFrame> all = device_.Frames();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].Msg.Id, 0x000u);
    EXPECT_EQ(FramesOf(0x000).size(), 1u);
}

// Stop with 100 cyclic definitions at 10 ms returns within the receive
// wait's bound, and nothing goes out after it returned.
TEST(CycleStop, StopEndsEveryCyclicSend) {
    BusLink bus;
    for (uint32_t i = 0; i < 100; ++i) {
        FrameDef *def = BusLinkAddDef(&bus, 0x300 + i, 0x7F0);
        ASSERT_NE(def, nullptr);
        FrameOptions *o = AddFrameOptions(def);
        ASSERT_NE(o, nullptr);
        o->Cycle = 10;
    }
    ASSERT_TRUE(BusLinkStart(&bus));
    CanMsg m;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(VbusPeerRecv(bus.peer, &m, 3000), 1);
    const uint32_t t0 = OsTickCount();
    CanLinkStop(bus.link);
    EXPECT_LT(OsTickCount() - t0, 1000u);
    // A transmit lands in the peer's queue before it returns: what is queued
    // now was sent before the stop returned.
    while (VbusPeerRecv(bus.peer, &m, 0) == 1) {
    }
    EXPECT_EQ(VbusPeerRecv(bus.peer, &m, 100), 0) << "a frame after the stop: " << std::hex << m.Id;
    BusLinkStop(&bus);
}

}  // namespace
