// The receive thread on the virtual bus: a peer sends, and the table, the
// lamps, the sessions and the answers on the bus show what the thread did.
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <thread>
#include <vector>

#include "can/mul_session.h"
#include "can/recv_table.h"
#include "can/recv_thread.h"
#include "tests/can/can_rig.h"

namespace {

// A copy of the table entry for id (Id 0 when there is none).
RecvFrame Entry(CanRig &rig, uint32_t id) {
    RecvFrame out{};
    CopyRecvEntry(id, &out, rig.link);
    return out;
}

std::vector<CanMsg> FramesFrom(const std::vector<CanMsg> &all, uint32_t id) {
    std::vector<CanMsg> out;
    for (const CanMsg &m : all)
        if (m.Id == id) out.push_back(m);
    return out;
}

TEST(RecvThreadLife, EndsAtOnceWithoutDefinitions) {
    CanLink *link = CanLinkCreate(nullptr, 500000);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(CanLinkStart(link), 1);
    EXPECT_TRUE(OsWaitEvent(&link->ThreadEnd, 3000));
    EXPECT_EQ(AdapterChannelState(), 0);
    EXPECT_EQ(link->State.load(), LINK_FAILED);
    CanLinkDestroy(link);
}

// Open (1), initialise (2) or start (3) failing ends the thread with the
// device closed and ThreadEnd set.
TEST(RecvThreadLife, AdapterFailuresEndTheThread) {
    for (int op : {1, 2, 3}) {
        SCOPED_TRACE(op);
        CanRig rig;
        rig.Add(0x10, 1, 1);
        AdapterFailNext(op);
        EXPECT_FALSE(rig.Start());
        EXPECT_TRUE(OsWaitEvent(&rig.link->ThreadEnd, 3000));
        EXPECT_EQ(AdapterChannelState(), 0);
        EXPECT_TRUE(rig.Stop());
    }
}

TEST(RecvThreadLife, RunsAtTheBaudRateAndStopsWithinAboutASecond) {
    CanRig rig;
    rig.baud = 250999;
    rig.Add(0x10, 1, 1);
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(VbusChannelBitrate(), 250u);
    EXPECT_EQ(rig.link->State.load(), LINK_OPEN);
    OsSleep(300);  // the thread is waiting in its receive call
    uint32_t t0 = OsTickCount();
    EXPECT_TRUE(rig.Stop(3000));
    EXPECT_LT(OsTickCount() - t0, 3000u);
    EXPECT_EQ(AdapterChannelState(), 0);
}

// Slave and TransType decide whether a frame is stored, answered and lamped.
TEST(RecvThread, SlaveAndTransTypeCombinations) {
    CanRig rig;
    struct Row {
        uint32_t id; int32_t slave, trans, lampType, lampNo;
        bool stored, answered; uint8_t lampAfter;
    } rows[] = {
        {0x100, 0, 0, 1, 1, false, false, 9},
        {0x101, 0, 1, 1, 2, true, false, 9},
        {0x102, 1, 0, 1, 3, true, false, 0},
        {0x103, 1, 1, 1, 4, true, true, 0},
        {0x104, 1, 1, 1, 255, true, true, 9},  // lamp 255: no lamp
        {0x105, 1, 1, 2, 6, true, true, 9},    // lamp type other than 1
    };
    for (const Row &r : rows) {
        FrameDef *d = rig.Add(r.id, r.slave, r.trans);
        d->OpLampBitType = r.lampType;
        d->OpLampBitNo = r.lampNo;
        d->DataLen = 3;
        d->Data[0] = 0xD0;
        d->Data[2] = uint8_t(r.id);
    }
    ASSERT_TRUE(rig.Prepare());
    for (const Row &r : rows) rig.lamp[r.lampNo & 0xFF] = 9;
    ASSERT_TRUE(rig.Start());
    for (const Row &r : rows) rig.Send(Msg(r.id, {1, 2}));
    rig.Send(Msg(0x7AB, {1}));  // matches nothing
    ASSERT_TRUE(rig.Sync());
    auto answers = rig.Collect();
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.id);
        EXPECT_EQ(Entry(rig, r.id).Id == r.id, r.stored);
        auto a = FramesFrom(answers, r.id + 0x80);
        ASSERT_EQ(a.size(), r.answered ? 1u : 0u);
        if (r.answered) {
            EXPECT_EQ(a[0].Len, 3);
            EXPECT_EQ(a[0].Data[2], uint8_t(r.id));
        }
        EXPECT_EQ(rig.lamp[r.lampNo & 0xFF].load(), r.lampAfter);
    }
    EXPECT_EQ(Entry(rig, 0x7AB).Id, 0u);
    EXPECT_EQ(answers.size(), 3u);
}

TEST(RecvThread, EntriesKeepTheirFirstLengthAndType) {
    CanRig rig;
    rig.Add(0x120, 0, 1);
    rig.Add(0x121, 0, 1);
    rig.Add(0x1FFFFFF0, 0, 1);
    ASSERT_TRUE(rig.Start());
    rig.Send(Msg(0x120, {1, 2, 3, 4, 5, 6, 7, 8}));
    rig.Send(Msg(0x121, {}, false, true));       // standard remote
    rig.Send(Msg(0x1FFFFFF0, {}, true, true));   // extended remote
    ASSERT_TRUE(rig.Sync());
    uint32_t firstTick = Entry(rig, 0x120).StoreTick;
    OsSleep(40);  // longer than any step of the system tick
    rig.Send(Msg(0x120, {0xA, 0xB}, true));
    ASSERT_TRUE(rig.Sync());
    RecvFrame e = Entry(rig, 0x120);
    const uint8_t want[8] = {0xA, 0xB, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(e.Data, want, 8));
    EXPECT_EQ(e.Len, 8);
    EXPECT_EQ(e.FrameType, FRAME_STD_DATA);
    // Renewed by the update, and later than the first (wrap-safe difference).
    EXPECT_GT(int32_t(e.StoreTick - firstTick), 0);
    EXPECT_EQ(e.Fresh, 1);
    EXPECT_EQ(Entry(rig, 0x121).FrameType, FRAME_STD_REMOTE);
    EXPECT_EQ(Entry(rig, 0x1FFFFFF0).FrameType, FRAME_EXT_REMOTE);
}

// A multi-frame definition before a single-frame one of the same RespID:
// the reassembly sees the frame first, the single frame gets what it rejects.
TEST(RecvThread, MultiFrameBeforeSingleFrame) {
    CanRig rig;
    FrameDef *m = rig.Add(0x200, 1, 1, 2);
    m->MulDataLen = 12;
    m->MulDataHeadLen = 2;
    m->MulDataHead[0] = 0xAA;
    m->MulDataHead[1] = 0xBB;
    m->MulDataRspLen = 10;
    for (int i = 0; i < 10; ++i) m->MulDataRsp[i] = uint8_t(0x60 + i);
    m->OpLampBitType = 1;
    m->OpLampBitNo = 20;
    FrameDef *s = rig.Add(0x200, 1, 1);
    SetId(s->COBID, 0x290);
    s->DataLen = 1;
    s->Data[0] = 0x5A;
    ASSERT_TRUE(rig.Prepare());
    rig.lamp[20] = 1;
    ASSERT_TRUE(rig.Start());
    MulFrameSession *session = rig.Session(m);

    rig.Send(Msg(0x200, {0xAA, 0xBB, 1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(rig.Sync());
    EXPECT_EQ(Entry(rig, 0x200).Id, 0u);  // taken by the transfer, not stored
    EXPECT_TRUE(rig.Collect(50).empty());
    EXPECT_EQ(rig.lamp[20].load(), 1);

    rig.Send(Msg(0x200, {7, 8, 9, 10}));
    ASSERT_TRUE(rig.WaitDelivered(m));
    EXPECT_EQ(session->Def, m);
    ASSERT_TRUE(rig.Sync());
    MulFrameSession copy{};
    ASSERT_EQ(CopySessionOut(&copy, m, rig.link), 1);
    EXPECT_EQ(copy.RecvLen, 12);
    EXPECT_EQ(copy.Data[11], 10);
    auto answer = rig.Collect();
    ASSERT_EQ(answer.size(), 2u);  // MulDataRsp as 8 + 2
    EXPECT_EQ(answer[0].Id, 0x280u);
    EXPECT_EQ(answer[1].Len, 2);
    EXPECT_EQ(answer[1].Data[1], 0x69);
    EXPECT_EQ(rig.lamp[20].load(), 0);
    EXPECT_EQ(Entry(rig, 0x200).Id, 0u);

    rig.Send(Msg(0x200, {1, 2}));  // no header: rejected, then single frame
    ASSERT_TRUE(rig.Sync());
    answer = rig.Collect();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].Id, 0x290u);
    EXPECT_EQ(answer[0].Data[0], 0x5A);
    EXPECT_EQ(Entry(rig, 0x200).Len, 2);
}

TEST(RecvThread, SequenceTransferAnsweredBySeries) {
    CanRig rig;
    FrameDef *m = rig.Add(0x1800F001, 1, 1, 1);
    m->CANFramType = 1;
    m->MulDataRspLen = 9;
    for (int i = 0; i < 9; ++i) m->MulDataRsp[i] = uint8_t(i);
    FrameDef *quiet = rig.Add(0x1800F002, 0, 1, 1);  // expects transfers, never answers
    quiet->CANFramType = 1;
    FrameDef *unserved = rig.Add(0x1800F003, 0, 0, 1);  // serves nothing: dropped early
    unserved->CANFramType = 1;
    ASSERT_TRUE(rig.Start());
    rig.Send(Msg(0x1800F001, {1, 1, 2, 3, 4, 5, 6, 7}, true));
    rig.Send(Msg(0x1800F001, {2, 8, 9}, true));
    ASSERT_TRUE(rig.WaitDelivered(m));
    ASSERT_TRUE(rig.Sync());
    EXPECT_EQ(rig.Session(m)->RecvLen, 9);
    auto answer = rig.Collect();
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].Id, 0x1800F081u);
    EXPECT_EQ(answer[0].Extended, 1);
    EXPECT_EQ(answer[0].Data[0], 1);
    EXPECT_EQ(answer[1].Data[0], 2);
    EXPECT_EQ(answer[1].Len, 3);

    rig.Send(Msg(0x1800F002, {1, 5, 6}, true));
    rig.Send(Msg(0x1800F002, {2, 7}, true));
    ASSERT_TRUE(rig.WaitDelivered(quiet));
    rig.Send(Msg(0x1800F003, {1, 5, 6}, true));
    rig.Send(Msg(0x1800F003, {2, 7}, true));
    ASSERT_TRUE(rig.Sync());
    EXPECT_TRUE(rig.Collect(50).empty());
    EXPECT_EQ(rig.Session(unserved)->RecvLen, 0);
    EXPECT_EQ(SessionDoneMark(unserved, rig.link), 0u);
}

// A slave answer through a one-shot gate goes out once per setting.
TEST(RecvThread, SlaveAnswerThroughTheGate) {
    CanRig rig;
    FrameDef *d = rig.Add(0x300, 1, 1);
    d->OpCtrlBitType = 1;
    d->OpCtrlBitNo = 12;
    d->DataLen = 1;
    ASSERT_TRUE(rig.Start());
    rig.Send(Msg(0x300, {1}));
    ASSERT_TRUE(rig.Sync());
    EXPECT_TRUE(rig.Collect(50).empty());
    rig.ctrl[12] = 1;
    rig.Send(Msg(0x300, {1}));
    rig.Send(Msg(0x300, {1}));
    ASSERT_TRUE(rig.Sync());
    EXPECT_EQ(rig.Collect().size(), 1u);
    EXPECT_EQ(rig.ctrl[12].load(), 0);
}

// One peer floods, request-side readers copy entries and sessions; under
// TSan this shows that no access goes unguarded.
TEST(RecvThread, FloodWithReaders) {
    CanRig rig;
    FrameDef *m = rig.Add(0x400, 0, 1, 2);
    m->MulDataLen = 16;
    for (uint32_t i = 0; i < 8; ++i) rig.Add(0x410 + i, 0, 1);
    ASSERT_TRUE(rig.Start());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&, r] {
            MulFrameSession *copy = new MulFrameSession{};
            while (!done) {
                uint8_t b[8];
                uint32_t key = 0x410 + uint32_t(r);
                if (GetRecvData(key, b, rig.link))
                    for (int k = 1; k < 8; ++k) torn += b[k] != b[0];
                IsRecvFresh(key, rig.link);
                GetRecvStoreTick(key, rig.link);
                WaitRecvStored(key, RecvStoreMark(rig.link), OsTickCount(), 2, nullptr, rig.link);
                if (CopySessionOut(copy, m, rig.link) && copy->RecvLen == 16)
                    for (int k = 1; k < 16; ++k) torn += copy->Data[k] != copy->Data[0];
                WaitSessionDone(m, SessionDoneMark(m, rig.link), nullptr, rig.link);
            }
            delete copy;
        });
    for (int i = 0; i < 3000; ++i) {
        uint8_t v = uint8_t(i);
        rig.Send(Msg(0x410 + uint32_t(i % 8), std::vector<uint8_t>(8, v)));
        if (i % 5 == 0) {
            rig.Send(Msg(0x400, std::vector<uint8_t>(8, v)));
            rig.Send(Msg(0x400, std::vector<uint8_t>(8, v)));
        }
        if (i % 500 == 0) rig.Sync();  // keeps the bus queue short
    }
    ASSERT_TRUE(rig.Sync());
    done = true;
    for (auto &t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(rig.Session(m)->RecvLen, 16);
}

}  // namespace

namespace {

std::atomic<int> gTapped[0x800];

void HMICAN_CALL CountReceived(void *, const CanMsg *msg, uint32_t fromDriver) {
    if (!fromDriver && msg->Id < 0x800) gTapped[msg->Id]++;
}

}  // namespace

// The receive thread tells the adapter which identifiers it serves
// (AdapterListen, looked up at run time): frames of others never reach it,
// so a flood of them cannot crowd out an answer in the adapter's queue.
TEST(RecvThread, TheAdapterHandsOnOnlyTheIdentifiersTheDefinitionsServe) {
    for (auto &n : gTapped) n = 0;
    CanRig rig;
    rig.Add(0x181, 0, 1);  // expects answers
    rig.Add(0x182, 0, 0);  // serves nothing
    ASSERT_TRUE(rig.Start());
    AdapterSetTap(CountReceived, nullptr);
    // A receive that was waiting already took no tap; the one after it does.
    ASSERT_TRUE(rig.Sync());
    for (uint32_t id : {0x181u, 0x182u, 0x7ABu}) rig.Send(Msg(id, {1}));
    ASSERT_TRUE(rig.Sync());
    AdapterSetTap(nullptr, nullptr);
    EXPECT_EQ(gTapped[0x181].load(), 1);
    EXPECT_EQ(gTapped[0x182].load(), 0) << "a definition that serves nothing";
    EXPECT_EQ(gTapped[0x7AB].load(), 0) << "an identifier of no definition";
    EXPECT_GE(gTapped[SYNC_ID].load(), 1);
}
