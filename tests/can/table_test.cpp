// The last-frame table, the lamps and the session accessors, without the
// receive thread; and both kinds of record copied while another thread
// writes them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "can/mul_session.h"
#include "can/recv_table.h"
#include "can/recv_thread.h"
#include "tests/can/can_rig.h"

namespace {

RecvFrame Rf(uint32_t id, std::vector<uint8_t> data, int32_t type = FRAME_STD_DATA, uint32_t tick = 1) {
    RecvFrame f{};
    f.Id = id;
    f.FrameType = type;
    f.Len = uint8_t(data.size());
    if (!data.empty()) std::memcpy(f.Data, data.data(), data.size());
    f.Fresh = 1;
    f.StoreTick = tick;
    return f;
}

// Frames are stored only for identifiers that definitions answer with; the
// fixture has definitions for every identifier its tests store.
class Table : public ::testing::Test {
protected:
    CanRig rig;
    CanLink *link = nullptr;
    void SetUp() override {
        for (uint32_t id : {0x300u, 0x100u, 0x42u, 0x50u, 0x61u}) rig.Add(id, 0, 1);
        for (uint32_t id = 0x700; id < 0x710; ++id) {
            rig.Add(id, 0, 1);
            rig.Add(id + 0x100, 0, 1);
        }
        ASSERT_TRUE(rig.Prepare());
        link = rig.link;
    }
};

TEST_F(Table, NothingForAnIdentifierNoDefinitionAnswersWith) {
    RecvFrame f = Rf(5, {1});
    uint8_t dst[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(StoreRecvFrame(&f, link), 0);
    EXPECT_EQ(SetRecvFresh(5, 0, link), 0);
    EXPECT_EQ(IsRecvFresh(5, link), 0);
    EXPECT_EQ(GetRecvData(5, dst, link), 0);
    EXPECT_EQ(dst[0], 9);
    EXPECT_EQ(GetRecvStoreTick(5, link), 0u);
    EXPECT_EQ(ClearRecvStoreTick(5, link), 0);
}

TEST_F(Table, StoreAppendsThenUpdates) {
    RecvFrame a = Rf(0x300, {1, 2, 3, 4, 5, 6, 7, 8}, FRAME_EXT_DATA, 100);
    RecvFrame b = Rf(0x100, {9}, FRAME_STD_REMOTE, 101);
    RecvFrame a2 = Rf(0x300, {0xA1, 0xA2}, FRAME_STD_DATA, 200);
    a2.Fresh = 0;
    ASSERT_EQ(StoreRecvFrame(&a, link), 1);
    ASSERT_EQ(StoreRecvFrame(&b, link), 1);
    ASSERT_EQ(StoreRecvFrame(&a2, link), 1);
    // One entry per identifier, in the order of first storage.
    RecvFrame *e1 = link->RecvTable->Next;
    ASSERT_NE(e1, nullptr);
    ASSERT_NE(e1->Next, nullptr);
    EXPECT_EQ(e1->Id, 0x300u);
    EXPECT_EQ(e1->Next->Id, 0x100u);
    EXPECT_EQ(e1->Next->Next, nullptr);
    // The update replaces all 8 bytes, Fresh and StoreTick; Len and type stay.
    const uint8_t want[8] = {0xA1, 0xA2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(e1->Data, want, 8));
    EXPECT_EQ(e1->Len, 8);
    EXPECT_EQ(e1->FrameType, FRAME_EXT_DATA);
    EXPECT_EQ(e1->Fresh, 0);
    EXPECT_EQ(e1->StoreTick, 200u);
}

TEST_F(Table, Accessors) {
    RecvFrame a = Rf(0x42, {1, 2, 3}, FRAME_STD_DATA, 777);
    ASSERT_EQ(StoreRecvFrame(&a, link), 1);
    uint8_t dst[8] = {};
    EXPECT_EQ(GetRecvData(0x42, dst, link), 1);
    EXPECT_EQ(dst[2], 3);
    EXPECT_EQ(IsRecvFresh(0x42, link), 1);
    EXPECT_EQ(SetRecvFresh(0x42, 0, link), 1);
    EXPECT_EQ(IsRecvFresh(0x42, link), 0);
    EXPECT_EQ(SetRecvFresh(0x43, 0, link), 0);
    EXPECT_EQ(GetRecvStoreTick(0x42, link), 777u);
    EXPECT_EQ(ClearRecvStoreTick(0x42, link), 1);
    EXPECT_EQ(GetRecvStoreTick(0x42, link), 0u);
    EXPECT_EQ(ClearRecvStoreTick(0x43, link), 0);
}

TEST_F(Table, ShortMemoryDropsOnlyThatFrame) {
    RecvFrame a = Rf(0x50, {1});
    OsTestFailAlloc(1);
    EXPECT_EQ(StoreRecvFrame(&a, link), 0);
    OsTestFailAlloc(0);
    EXPECT_EQ(link->RecvTable->Next, nullptr);
    EXPECT_EQ(StoreRecvFrame(&a, link), 1);
}

TEST_F(Table, WaitRecvStored) {
    const uint32_t key = 0x61;
    uint32_t t0 = OsTickCount();
    RecvFrame old = Rf(key, {1}, FRAME_STD_DATA, t0 - 50);  // stored before the send
    ASSERT_EQ(StoreRecvFrame(&old, link), 1);
    std::thread late([&] {
        OsSleep(30);
        RecvFrame f = Rf(key, {2}, FRAME_STD_DATA, OsTickCount());
        StoreRecvFrame(&f, link);
    });
    uint64_t mark = RecvStoreMark(link);
    EXPECT_EQ(WaitRecvStored(key, mark, t0, 3000, nullptr, link), 1);
    late.join();
    OsSleep(5);
    uint32_t t1 = OsTickCount();
    mark = RecvStoreMark(link);
    EXPECT_EQ(WaitRecvStored(key, mark, t1, 100, nullptr, link), 0);  // nothing stored since t1
    EXPECT_GE(OsTickCount() - t1, 90u);
    EXPECT_EQ(WaitRecvStored(key, 0, t0, 0, nullptr, link), 0);
}

// Ticks are too coarse to order an answer against a send made in the same
// tick; the mark taken before the send does, and the tick rule still holds.
TEST_F(Table, WaitRecvStoredCountsOnlyEntriesStoredAfterTheMark) {
    EXPECT_EQ(RecvStoreMark(link), 0u);
    constexpr uint32_t kLimit = 20;
    struct Row {
        const char *Name;
        bool StoredAfterMark;
        int32_t TickOffset;  // StoreTick - since
        int Want;
    } rows[] = {
        {"before the mark, same tick", false, 0, 0},
        {"before the mark, within the limit", false, 5, 0},
        {"after the mark, same tick", true, 0, 1},
        {"after the mark, last tick within the limit", true, int32_t(kLimit) - 1, 1},
        {"after the mark, tick before since", true, -1, 0},
        {"after the mark, tick at the limit", true, int32_t(kLimit), 0},
    };
    uint32_t key = 0x700;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.Name);
        ++key;
        const uint32_t since = OsTickCount();
        RecvFrame f = Rf(key, {1}, FRAME_STD_DATA, since + uint32_t(r.TickOffset));
        const int storedFirst = r.StoredAfterMark ? 1 : StoreRecvFrame(&f, link);
        const uint64_t mark = RecvStoreMark(link);
        const int storedThen = r.StoredAfterMark ? StoreRecvFrame(&f, link) : 1;
        ASSERT_EQ(storedFirst + storedThen, 2);
        // Another identifier stored after the mark does not count for key.
        RecvFrame other = Rf(key + 0x100, {2}, FRAME_STD_DATA, since);
        ASSERT_EQ(StoreRecvFrame(&other, link), 1);
        EXPECT_EQ(WaitRecvStored(key, mark, since, kLimit, nullptr, link), r.Want);
    }
    // An update of an entry gives it the newer count.
    const uint32_t since = OsTickCount();
    RecvFrame f = Rf(key, {3}, FRAME_STD_DATA, since);
    const uint64_t mark = RecvStoreMark(link);
    ASSERT_EQ(StoreRecvFrame(&f, link), 1);
    EXPECT_GT(RecvStoreMark(link), mark);
    EXPECT_EQ(WaitRecvStored(key, mark, since, kLimit, nullptr, link), 1);
}

// A reader whose window an answer missed clears the visible StoreTick; a
// reader that sent earlier with a longer window still takes that answer.
TEST_F(Table, AWaitInVainLeavesAnotherReadersAnswer) {
    const uint32_t key = 0x70F;
    const uint32_t longSince = OsTickCount();
    const uint64_t longMark = RecvStoreMark(link);
    RecvFrame answer = Rf(key, {0x5A}, FRAME_STD_DATA, longSince + 30);
    ASSERT_EQ(StoreRecvFrame(&answer, link), 1);
    // The short reader sent 20 ms before the store and waits 20 ms: missed.
    EXPECT_EQ(WaitRecvStored(key, longMark, longSince + 10, 20, nullptr, link), 0);
    EXPECT_EQ(GetRecvStoreTick(key, link), 0u);
    uint8_t data[8] = {};
    EXPECT_EQ(WaitRecvStored(key, longMark, longSince, 200, data, link), 1);
    EXPECT_EQ(data[0], 0x5A);
}

TEST(Lamp, RulesOfUpdateLamp) {
    CanRig rig;
    FrameDef *d = rig.Add(1, 1, 1);
    ASSERT_TRUE(rig.Prepare());
    struct Row { int32_t type; int32_t no; int outcome; int index; int want; } rows[] = {
        {1, 5, 0, 5, 1}, {1, 5, 1, 5, 0}, {1, 300, 0, 44, 1},
        {0, 6, 0, 6, 7}, {2, 6, 0, 6, 7}, {1, 255, 0, 255, 7},
    };
    for (const Row &r : rows) {
        rig.lamp[r.index].store(7);
        d->OpLampBitType = r.type;
        d->OpLampBitNo = r.no;
        UpdateLamp(rig.link, d, r.outcome);
        EXPECT_EQ(rig.lamp[r.index].load(), r.want) << r.type << " " << r.no;
    }
    UpdateLamp(rig.link, nullptr, 0);
    UpdateLamp(nullptr, d, 0);
}

TEST(Sessions, Accessors) {
    CanRig rig;
    FrameDef *d = rig.Add(0x70, 0, 1, 2);
    FrameDef *other = rig.Add(0x71, 0, 1);
    d->outTIME = 50;
    ASSERT_TRUE(rig.Prepare());
    MulFrameSession *s = FindSession(d, rig.link);
    ASSERT_EQ(s, rig.Session(d));
    EXPECT_EQ(FindSession(other, rig.link), nullptr);
    EXPECT_EQ(SessionDoneMark(other, rig.link), 0u);
    EXPECT_EQ(WaitSessionDone(other, 0, nullptr, rig.link), 0);
    EXPECT_EQ(IsSessionFresh(other, rig.link), 0);
    MulFrameSession copy{};
    EXPECT_EQ(CopySessionOut(&copy, other, rig.link), 0);

    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    const uint64_t before = SessionDoneMark(d, rig.link);
    DeliverTransfer(bytes, 5, s, rig.link);
    EXPECT_EQ(WaitSessionDone(d, before, nullptr, rig.link), 1);
    const uint64_t after = SessionDoneMark(d, rig.link);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(WaitSessionDone(d, after, nullptr, rig.link), 0);  // after outTIME
    DeliverTransfer(bytes, 5, s, rig.link);
    EXPECT_EQ(WaitSessionDone(d, after, nullptr, rig.link), 1);

    EXPECT_EQ(IsSessionFresh(d, rig.link), 1);  // never read since the delivery
    EXPECT_EQ(CopySessionOut(&copy, d, rig.link), 1);
    EXPECT_EQ(CopySessionOut(&copy, d, rig.link), 1);
    EXPECT_EQ(copy.ReadCount, 2u);
    EXPECT_EQ(copy.RecvLen, 5);
    EXPECT_EQ(copy.Data[4], 5);
    EXPECT_EQ(copy.Def, d);
    // Fresh while the previous copy lies within outTIME of the delivery.
    s->DoneTick = OsTickCount() - 1000;
    s->ReadTick = s->DoneTick + 10;
    EXPECT_EQ(IsSessionFresh(d, rig.link), 1);
    CopySessionOut(&copy, d, rig.link);
    EXPECT_EQ(IsSessionFresh(d, rig.link), 0);
}

// Two readers of one definition: A marks and asks, the transfer completes,
// then B marks and asks and its own transfer never comes. A still sees the
// completion that came after its mark, whatever B did; B waits in vain.
TEST(Sessions, ACompletionAfterAReadersMarkIsSeenByThatReader) {
    CanRig rig;
    FrameDef *d = rig.Add(0x72, 0, 1, 2);
    d->outTIME = 50;
    ASSERT_TRUE(rig.Prepare());
    const uint8_t bytes[3] = {7, 8, 9};
    const uint64_t markA = SessionDoneMark(d, rig.link);
    DeliverTransfer(bytes, 3, rig.Session(d), rig.link);
    const uint64_t markB = SessionDoneMark(d, rig.link);
    MulFrameSession copy{};
    EXPECT_EQ(WaitSessionDone(d, markA, &copy, rig.link), 1);
    EXPECT_EQ(copy.RecvLen, 3);
    EXPECT_EQ(copy.Data[2], 9);
    EXPECT_EQ(copy.ReadCount, 1u) << "the wait's copy counts as a read";
    EXPECT_EQ(WaitSessionDone(d, markB, nullptr, rig.link), 0);
}

// Writers fill every byte of a record with one value; a reader that ever
// sees two values in one copy has seen a torn record.
TEST(Concurrency, CopiesAreNeverTorn) {
    CanRig rig;
    FrameDef *d = rig.Add(0x90, 0, 1, 2);
    for (uint32_t id = 0x10; id < 0x10 + 20; ++id) rig.Add(id, 0, 1);
    ASSERT_TRUE(rig.Prepare());
    MulFrameSession *s = rig.Session(d);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        uint8_t buf[600];
        for (int i = 0; i < 20000; ++i) {
            uint8_t v = uint8_t(i);
            RecvFrame f = Rf(0x10 + uint32_t(i % 20), std::vector<uint8_t>(8, v));
            StoreRecvFrame(&f, rig.link);
            if (i % 10 == 0) {
                std::memset(buf, v, sizeof buf);
                DeliverTransfer(buf, 300 + i % 300, s, rig.link);
            }
        }
        done = true;
    });
    std::vector<std::thread> readers;
    std::atomic<int> torn{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            auto *copy = new MulFrameSession{};
            while (!done) {
                uint8_t b[8];
                if (GetRecvData(0x10 + uint32_t(r), b, rig.link))
                    for (int k = 1; k < 8; ++k) torn += b[k] != b[0];
                SetRecvFresh(0x10 + uint32_t(r), 0, rig.link);
                WaitRecvStored(0x11, RecvStoreMark(rig.link), OsTickCount(), 1, nullptr, rig.link);
                if (CopySessionOut(copy, d, rig.link))
                    for (int k = 1; k < copy->RecvLen; ++k) torn += copy->Data[k] != copy->Data[0];
                IsSessionFresh(d, rig.link);
            }
            delete copy;
        });
    }
    writer.join();
    for (auto &t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
