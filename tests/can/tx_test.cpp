// Frames as a device on the bus sees them: every kind, lengths, remote
// frames, and both kinds of multi-frame series.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "can/recv_thread.h"
#include "adapters/virtual/vbus_peer.h"
#include "can/tx.h"
#include "tests/can/can_rig.h"

namespace {

// Drives the send functions and checks the frames that come out on the virtual bus, along with the
// result code. Each test fills a TxFrame or a FrameDef, sends it, then takes the frames through
// rig.Sent() and compares them field by field. The tests rely on Sent() returning just what went
// out since the previous call, so each send is followed by its own Sent() before the next. Results
// are 1 for sent, 0 for nothing to send and TX_REFUSED for a frame the adapter did not take.
class Tx : public ChannelTest {
protected:
    // len goes in unchecked so that tests can pass lengths outside 0 to 8. All eight data bytes
    // are non-zero, 0x10 to 0x17, so a byte sent beyond the length shows up.
    TxFrame Frame(uint32_t id, int32_t len) {
        TxFrame tx{};
        SetId(tx.Id, id);
        for (int i = 0; i < 8; ++i) tx.Data[i] = uint8_t(0x10 + i);
        tx.Len = len;
        return tx;
    }
};

TEST_F(Tx, KindsAndLengths) {
    // Lengths are clamped to 0 to 8: 12 goes out as 8 and -1 as 0. Remote frames carry length 0
    // whatever was asked, here 5.
    struct Row { int (*send)(TxFrame *); int32_t len; uint8_t remote, ext, wantLen; } rows[] = {
        {SendStdData, 3, 0, 0, 3},   {SendStdData, 12, 0, 0, 8}, {SendStdData, -1, 0, 0, 0},
        {SendStdRemote, 5, 1, 0, 0}, {SendExtData, 8, 0, 1, 8},  {SendExtRemote, 5, 1, 1, 0},
    };
    for (const Row &r : rows) {
        TxFrame tx = Frame(0x12345678, r.len);
        EXPECT_EQ(r.send(&tx), 1);
        auto got = rig.Sent();
        // An assertion, not an expectation, because got[0] must not be read from an empty vector.
        ASSERT_EQ(got.size(), 1u);
        const CanMsg &m = got[0];
        EXPECT_EQ(m.Id, 0x12345678u);
        EXPECT_EQ(m.Remote, r.remote);
        EXPECT_EQ(m.Extended, r.ext);
        EXPECT_EQ(m.Len, r.wantLen);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(m.Data[i], i < r.wantLen ? 0x10 + i : 0) << i;
        EXPECT_EQ(m.Reserved0, 0u);
    }
}

TEST_F(Tx, UserRegFlags) {
    // Each flag must be exactly 0 or 1; a 2 in either one gives result 0 and no frame.
    struct Row { uint8_t remote, ext; int result; int frames; uint8_t wantRemote, wantExt; } rows[] = {
        {0, 0, 1, 1, 0, 0}, {1, 0, 1, 1, 1, 0}, {0, 1, 1, 1, 0, 1},
        {1, 1, 1, 1, 1, 1}, {0, 2, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0},
    };
    for (const Row &r : rows) {
        TxFrame tx = Frame(0x321, 2);
        EXPECT_EQ(SendUserReg(r.remote, r.ext, &tx), r.result);
        auto got = rig.Sent();
        ASSERT_EQ(got.size(), size_t(r.frames));
        if (r.frames) {
            EXPECT_EQ(got[0].Remote, r.wantRemote);
            EXPECT_EQ(got[0].Extended, r.wantExt);
        }
    }
}

TEST_F(Tx, FrameDefSelectsItsKind) {
    FrameDef *d = NewFrameDef();
    SetId(d->COBID, 0x181);
    d->Data[0] = 0xAB;
    d->Data[8] = 0xCD;  // beyond the frame
    d->DataLen = 10;
    // CANFramType chooses standard or extended and Format data or remote; a 2 in either sends
    // nothing. The result doubles as the expected frame count.
    struct Row { int32_t canType, format; int result; uint8_t remote, ext; } rows[] = {
        {0, 0, 1, 0, 0}, {0, 1, 1, 1, 0}, {1, 0, 1, 0, 1}, {1, 1, 1, 1, 1}, {2, 0, 0, 0, 0}, {0, 2, 0, 0, 0},
    };
    for (const Row &r : rows) {
        d->CANFramType = r.canType;
        d->Format = r.format;
        TxFrame tx{};
        EXPECT_EQ(SendFrameDef(d, &tx), r.result);
        auto got = rig.Sent();
        ASSERT_EQ(got.size(), size_t(r.result));
        if (!r.result) continue;
        EXPECT_EQ(got[0].Id, 0x181u);
        EXPECT_EQ(got[0].Remote, r.remote);
        EXPECT_EQ(got[0].Extended, r.ext);
        EXPECT_EQ(got[0].Len, r.remote ? 0 : 8);
    }
    FreeFrameList(d);
}

// Multi-frame series: (type, first, mid, payload) -> frame lengths and the
// sequence bytes where there are any.
TEST_F(Tx, MulFrameSeries) {
    // Type 1 spends one byte per frame on the sequence number, so 20 bytes split as 7 + 7 + 6, and
    // 14 leave no empty third frame. Type 2 uses the first and mid sizes, where 0 or anything
    // above 8 means 8: sizes 3 and 5 split 12 bytes as 3 + 5 + 4.
    struct Row { uint8_t type, first, mid; int32_t payload; std::vector<int> lens; } rows[] = {
        {1, 0, 0, 20, {8, 8, 7}},
        {1, 0, 0, 14, {8, 8}},
        {2, 0, 0, 20, {8, 8, 4}},
        {2, 3, 5, 12, {3, 5, 4}},
        {2, 9, 12, 20, {8, 8, 4}},
        {0, 0, 0, 20, {}},
        {3, 0, 0, 20, {}},
        {2, 0, 0, 0, {}},
    };
    FrameDef *d = NewFrameDef();
    ASSERT_EQ(AddMulBuffers(d), 1);
    SetId(d->COBID, 0x1ABCDEF0);
    d->CANFramType = 1;
    std::iota(d->MulDataRsp, d->MulDataRsp + MUL_FIELD_BYTES, uint8_t(0));
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << int(r.type) << "/" << int(r.first) << "/" << r.payload);
        d->MulFrameType = r.type;
        d->MulRspFirst = r.first;
        d->MulRspMid = r.mid;
        d->MulDataRspLen = r.payload;
        TxFrame tx{};
        EXPECT_EQ(SendMulFrame(d, &tx), r.lens.empty() ? 0 : 1);
        auto got = rig.Sent();
        ASSERT_EQ(got.size(), r.lens.size());
        uint8_t next = 0;  // payload bytes are 0, 1, 2, ...
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].Id, 0x1ABCDEF0u);
            EXPECT_EQ(got[i].Extended, 1);
            EXPECT_EQ(got[i].Len, r.lens[i]);
            int at = 0;
            if (r.type == 1) {
                // Numbering starts at 1; advancing at here keeps the sequence byte out of the
                // payload comparison below.
                EXPECT_EQ(got[i].Data[at++], i + 1);
            }
            for (; at < got[i].Len; ++at) EXPECT_EQ(got[i].Data[at], next++);
        }
    }
    // The largest payload takes 255 frames numbered 1 to 255.
    d->MulFrameType = 1;
    d->MulDataRspLen = MUL_FIELD_BYTES;
    TxFrame tx{};
    EXPECT_EQ(SendMulFrame(d, &tx), 1);
    auto got = rig.Sent();
    ASSERT_EQ(got.size(), 255u);
    EXPECT_EQ(got[254].Data[0], 255);
    // A definition that selects no kind paces through and sends nothing.
    d->CANFramType = 5;
    d->MulDataRspLen = 20;
    EXPECT_EQ(SendMulFrame(d, &tx), 0);
    EXPECT_TRUE(rig.Sent().empty());
    FreeFrameList(d);
}

// A frame the adapter refuses is told apart from one it took and from
// nothing to send; a refused frame ends its series.
TEST_F(Tx, RefusedFrames) {
    TxFrame tx = Frame(0x123, 2);
    // Armed anew before each send that should fail, since one refusal uses it up.
    VbusFailNext(4);
    EXPECT_EQ(SendStdData(&tx), TX_REFUSED);
    EXPECT_TRUE(rig.Sent().empty());
    VbusFailNext(4);
    EXPECT_EQ(SendUserReg(0, 0, &tx), TX_REFUSED);
    FrameDef *d = NewFrameDef();
    ASSERT_EQ(AddMulBuffers(d), 1);
    SetId(d->COBID, 0x181);
    d->MulFrameType = 1;
    d->MulDataRspLen = 20;
    VbusFailNext(4);
    EXPECT_EQ(SendMulFrame(d, &tx), TX_REFUSED);
    EXPECT_TRUE(rig.Sent().empty()) << "the rest of a refused series went out";
    // The retry starts the series over: 20 bytes give all three frames again, not just the
    // remainder.
    EXPECT_EQ(SendMulFrame(d, &tx), 1);
    EXPECT_EQ(rig.Sent().size(), 3u);
    FreeFrameList(d);
}

}  // namespace
