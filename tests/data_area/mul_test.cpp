// Multi-frame reads and writes: the judgement of received transfers,
// positions within the transfer, the 1785-byte template.
#include <atomic>
#include <cstring>

#include "adapters/virtual/vbus_peer.h"
#include "can/mul_session.h"
#include "os/os.h"
#include "tests/data_area/link_fixture.h"

namespace {

class MulTest : public LinkFixture {
protected:
    FrameDef *AddMulDef(uint32_t cobid, uint32_t respid) {
        FrameDef *def = AddDef(cobid, respid);
        def->MulFrameType = 1;
        AddMulBuffers(def);
        def->MulDataRspLen = 3;
        def->MulDataLen = 20;
        def->PartInfo.DataByteLen = 1785;
        return def;
    }
    // The device completes a transfer of count bytes 1, 2, 3, ... when asked.
    void DeliverOnRequest(uint32_t cobid, FrameDef *def, int32_t count) {
        device_.Answer(cobid, {}, 0, 0, [this, def, count] { Deliver(def, count); });
    }
    void Deliver(FrameDef *def, int32_t count) {
        std::vector<uint8_t> bytes(size_t(count > 0 ? count : 1));
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i + 1);
        DeliverTransfer(bytes.data(), count, SessionOf(def), link_);
    }
    // Reads of N words at Offset in each byte order: the answer and the
    // words (0xEEEE where none was written).
    struct ReadCase {
        int32_t ByteOrder;
        uint32_t Offset;
        int32_t N;
        int Result;
        std::vector<uint16_t> Words;
    };
    void ExpectReads(FrameDef *def, const std::vector<ReadCase> &cases) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Offset);
            def->PartInfo.ByteOrder = c.ByteOrder;
            std::vector<uint16_t> w(c.Words.size(), 0xEEEE);
            DataStep step = Step('W', c.Offset, 0);
            EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, w.data(), c.N), c.Result);
            EXPECT_EQ(w, c.Words);
        }
    }
};

TEST(JudgeTransferTable, AcceptsByMulDataType) {
    struct Case {
        uint8_t Type;
        bool HeaderOk;
        int32_t RecvLen;
        int Accepted;
    } cases[] = {
        {1, true, 20, 1}, {1, false, 20, 1}, {1, false, 21, 0}, {2, true, 16, 1}, {2, true, 24, 0},
        {3, false, 16, 1}, {3, true, 24, 0}, {4, true, 20, 1}, {4, false, 16, 0}, {4, true, 24, 0},
        {0, true, 20, 0}, {5, true, 20, 0}, {4, true, -1, 1},
    };
    FrameDef *def = NewFrameDef();
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(AddMulBuffers(def), 1);
    def->MulDataLen = 20;
    def->MulDataHeadLen = 2;
    def->MulDataHead[0] = 0xAA;
    def->MulDataHead[1] = 0x55;
    static MulFrameSession s;
    for (const Case &c : cases) {
        def->MulDataType = c.Type;
        s.RecvLen = c.RecvLen;
        s.Data[0] = 0xAA;
        s.Data[1] = c.HeaderOk ? 0x55 : 0x56;
        EXPECT_EQ(JudgeTransfer(def, &s), c.Accepted)
            << int(c.Type) << " header " << c.HeaderOk << " len " << c.RecvLen;
    }
    // A header length beyond the image compares only the image.
    def->MulDataType = 4;
    def->MulDataHeadLen = 100000;
    std::memcpy(s.Data, def->MulDataHead, MUL_FIELD_BYTES);
    s.RecvLen = 4;
    EXPECT_EQ(JudgeTransfer(def, &s), 1);
    FreeFrameList(def);
}

TEST_F(MulTest, RequestedTransferIsJudgedAndDecoded) {
    FrameDef *def = AddMulDef(0x401, 0x381);
    def->TransType = 1;
    def->bTime = 1;
    def->MulDataType = 3;
    StartLink();
    DeliverOnRequest(0x401, def, 16);
    uint16_t w[2] = {};
    DataStep step = Step('W', 1, 0);  // bytes 3 and 4
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, w, 2), 1);
    EXPECT_EQ(w[0], 0x0304);
    EXPECT_EQ(w[1], 0x0506);

    // A transfer longer than MulDataLen with header matching required.
    def->MulDataType = 4;
    device_.Silence();
    DeliverOnRequest(0x401, def, 24);
    w[0] = 0x7777;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, w, 1), 0);
    EXPECT_EQ(w[0], 0x7777);

    // No transfer at all within outTIME.
    device_.Silence();
    def->outTIME = 30;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, w, 1), 0);
}

TEST_F(MulTest, PositionsWithinTheTransferLength) {
    FrameDef *def = AddMulDef(0x402, 0x382);
    def->TransType = 0;
    def->Slave = 1;
    def->MulDataLen = 20;
    StartLink();
    Deliver(def, 20);
    ExpectReads(def, {
        {4, 19, 1, 1, {20}},                  // the last byte of the transfer
        {1, 9, 1, 1, {0x1314}},               // the last word
        {1, 9, 2, 1, {0x1314, 0}},            // clipped: beyond the length reads 0
        {4, 20, 1, 0, {0xEEEE}},              // just past the length
        {1, 0, 11, 0, std::vector<uint16_t>(11, 0xEEEE)},  // more bytes than the transfer
    });
}

// A transfer length beyond the image: positions follow the length, and the
// bytes after the image's last one read as 0.
TEST_F(MulTest, LengthBeyondTheImageReadsZeros) {
    FrameDef *def = AddMulDef(0x407, 0x387);
    def->TransType = 0;
    def->Slave = 1;
    def->MulDataLen = 4000;
    StartLink();
    Deliver(def, 1785);
    const uint16_t last = uint8_t(1785);
    std::vector<uint16_t> all(3000, 0);
    for (int i = 0; i < 1785; ++i) all[size_t(i)] = uint8_t(i + 1);
    ExpectReads(def, {
        {1, 892, 1, 1, {uint16_t(last << 8)}},  // the image's last byte and a zero
        {0, 892, 2, 1, {last, 0}},
        {4, 1800, 2, 1, {0, 0}},                // wholly beyond the image
        {4, 0, 3000, 1, all},                   // longer than the image
        {4, 4000, 1, 0, {0xEEEE}},              // just past the length
    });
}

TEST_F(MulTest, SlaveTransferIsFreshForOutTime) {
    FrameDef *def = AddMulDef(0x403, 0x383);
    def->Slave = 1;
    def->bTime = 1;
    def->outTIME = 40;
    StartLink();
    Deliver(def, 20);
    uint16_t w = 0;
    DataStep step = Step('W', 0, 0);
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 1);
    EXPECT_EQ(w, 0x0102);
    OsSleep(60);
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 1) << "the first read after outTIME";
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 0);
    Deliver(def, 20);
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 1);
}

TEST_F(MulTest, WritesUpToTheLastTemplateByte) {
    FrameDef *def = AddMulDef(0x404, 0x384);
    def->PartInfo.OperType = 1;
    def->PartInfo.DataStart = 2;
    StartLink();
    uint16_t w[3] = {0x0102, 0x0304, 0x0506};
    DataStep step = Step('W', 889, 0);  // pos 2 + 2 * 889 = 1780: bytes 1780 .. 1785
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, w, 3), 1);
    EXPECT_EQ(def->MulDataRsp[1779], 0x01);
    EXPECT_EQ(def->MulDataRsp[1784], 0x06);
    ASSERT_TRUE(device_.WaitFrames(1)) << "the template goes out";

    // One byte further: the payload does not fit and is dropped.
    def->PartInfo.DataStart = 3;
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, w, 3), 1);
    EXPECT_EQ(def->MulDataRsp[1780], 0x02);
    EXPECT_EQ(def->MulDataRsp[1781], 0x03);

    // Only a read definition serves the address.
    DataStep other = Step('W', 0, 0, 1);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &other, w, 1), 0);
    EXPECT_EQ(def->MulDataRsp[0], 0);

    // A read that fell back to this write definition reads its template.
    uint16_t r = 0;
    def->PartInfo.DataStart = 1;
    def->MulDataRsp[0] = 0xAB;
    def->MulDataRsp[1] = 0xCD;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &other, &r, 1), 1);
    EXPECT_EQ(r, 0xABCD);
}

// One byte per unit: a long write fills the template with every one of the
// host's values, up to the template's last byte.
TEST_F(MulTest, ByteOrderedWriteKeepsEveryUnit) {
    FrameDef *def = AddMulDef(0x406, 0x386);
    def->PartInfo.OperType = 1;
    def->PartInfo.DataStart = 1;
    def->PartInfo.ByteOrder = 4;
    def->MulDataRspLen = 1785;
    StartLink();
    static uint16_t w[1785];
    for (int i = 0; i < 1785; ++i) w[i] = uint16_t(0x0100 | ((i % 255) + 1));
    for (int32_t n : {1000, 1785}) {
        std::memset(def->MulDataRsp, 0, MUL_FIELD_BYTES);
        DataStep step = Step('W', 0, 0);
        EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, w, n), 1);
        int wrong = 0;
        for (int i = 0; i < n; ++i) wrong += def->MulDataRsp[i] != uint8_t(w[i]);
        EXPECT_EQ(wrong, 0) << n << " units";
    }
}

TEST_F(MulTest, BitWriteIntoTheMultiFrameTemplate) {
    FrameDef *def = AddMulDef(0x405, 0x385);
    def->PartInfo.PartType = 'X';
    def->PartInfo.OperType = 1;
    def->PartInfo.DataStart = 1785;
    def->PartInfo.BitStart = 1;
    def->PartInfo.DataByteLen = 16;
    def->MulDataRsp[1784] = 0x0F;
    StartLink();
    uint16_t bits[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    DataStep step = Step('X', 4, 0);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, bits, 10), 1);
    EXPECT_EQ(def->MulDataRsp[1784], 0xFF);
}

}  // namespace

namespace {

class MulBusTest : public LinkFixture {};

TEST_F(MulBusTest, TransferReassembledFromTheBus) {
    FrameDef *def = AddDef(0x411, 0x391);
    def->MulFrameType = 2;  // header-matched
    AddMulBuffers(def);
    def->MulDataType = 4;
    def->MulDataLen = 20;
    def->MulDataHeadLen = 2;
    def->MulDataHead[0] = 0xAA;
    def->MulDataHead[1] = 0x55;
    def->MulDataRspLen = 3;
    def->TransType = 1;
    def->bTime = 1;
    def->PartInfo.DataByteLen = 20;
    StartLink();
    device_.Answer(0x411, {}, 0, 0, [this] {
        device_.Send(0x391, {0xAA, 0x55, 1, 2, 3, 4, 5, 6});
        device_.Send(0x391, {7, 8, 9, 10, 11, 12, 13, 14});
        device_.Send(0x391, {15, 16, 17, 18});
    });
    uint16_t w[2] = {};
    DataStep step = Step('W', 1, 0);
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, w, 2), 1);
    EXPECT_EQ(w[0], 0x0102);
    EXPECT_EQ(w[1], 0x0304);
    DataStep last = Step('W', 9, 0);
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &last, w, 1), 1);
    EXPECT_EQ(w[0], 0x1112);
}

// A stale first frame that came before the read's request, and a transfer
// that lost a frame: neither may answer a read.
TEST_F(MulBusTest, StaleFramesAndGapsAnswerNoRead) {
    FrameDef *head = AddTransferDef(0x603, 0x583, 2, 16);  // header 43 10, two frames
    head->MulDataType = 4;
    head->MulDataHeadLen = 2;
    head->MulDataHead[0] = 0x43;
    head->MulDataHead[1] = 0x10;
    FrameDef *seq = AddTransferDef(0x18DA10F1, 0x18DAF110, 1, 20);
    seq->outTIME = 100;
    StartLink();
    auto sendExt = [this](std::vector<uint8_t> data) {
        CanMsg m = MakeMsg(0x18DAF110, data);
        m.Extended = 1;
        VbusPeerSend(bus_.peer, &m);
    };

    // The stale first frame stays open as a transfer of 8 of 16 bytes; the
    // answer's first frame must start afresh, not complete it.
    device_.Answer(0x603, {}, 0, 0, [this] {
        device_.Send(0x583, {0x43, 0x10, 1, 2, 3, 4, 5, 6});
        device_.Send(0x583, {7, 8, 9, 10, 11, 12, 13, 14});
    });
    device_.Send(0x583, {0x43, 0x10, 0x00, 0x64, 0x00, 0xC8, 0x01, 0x2C});
    OsSleep(50);
    uint16_t w[7] = {};
    DataStep step = Step('W', 0, 0);
    head->PartInfo.DataStart = 3;
    EXPECT_EQ(ReadDataArea(link_, &state_, head, &step, w, 7), 1);
    const uint16_t want[7] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E};
    for (int i = 0; i < 7; i++) EXPECT_EQ(w[i], want[i]) << "word " << i;

    // Frame 2 of 3 lost: the read that asked times out, and the next read
    // gets its own whole transfer, never the one with the hole.
    std::atomic<int> asked{0};
    device_.Answer(0x18DA10F1, {}, 0, 0, [&asked, sendExt] {
        const bool lose = asked.fetch_add(1) == 0;
        sendExt({1, 1, 2, 3, 4, 5, 6, 7});
        if (lose) {
            sendExt({3, 15, 16, 17, 18, 19, 20});
            return;
        }
        OsSleep(20);  // time for a reader to take what the first frame closed
        sendExt({2, 8, 9, 10, 11, 12, 13, 14});
        sendExt({3, 15, 16, 17, 18, 19, 20});
    });
    uint16_t s[10] = {};
    EXPECT_EQ(ReadDataArea(link_, &state_, seq, &step, s, 10), 0) << "a transfer with a gap answered";
    EXPECT_EQ(ReadDataArea(link_, &state_, seq, &step, s, 10), 1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(s[i], uint16_t((2 * i + 1) << 8 | (2 * i + 2))) << "word " << i;
    device_.Silence();  // the rule holds this test's counter
}

// A read that takes the last transfer without waiting (bTime 0) leaves the
// transfer being collected alone: polling faster than a transfer lasts must
// not cut it short.
TEST_F(MulBusTest, AReadThatDoesNotWaitLeavesTheCollectionAlone) {
    FrameDef *def = AddTransferDef(0x413, 0x393, 2, 12);
    def->bTime = 0;
    StartLink();
    device_.Send(0x393, {1, 2, 3, 4, 5, 6, 7, 8});
    OsSleep(30);
    uint16_t w = 0;
    DataStep step = Step('W', 5, 0);
    ReadDataArea(link_, &state_, def, &step, &w, 1);  // nothing complete yet
    ASSERT_TRUE(device_.WaitFrames(1)) << "the read sent its request";
    device_.Send(0x393, {9, 10, 11, 12});
    uint64_t delivered = 0;
    for (int i = 0; i < 1000 && !delivered; i++) {
        delivered = SessionDoneMark(def, link_);
        if (!delivered) OsSleep(2);
    }
    EXPECT_EQ(delivered, 1u) << "the transfer was cut short by the read's request";
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 1);
    EXPECT_EQ(w, 0x0B0C);
}

}  // namespace
