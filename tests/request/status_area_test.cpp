// The status areas and the host's ad-hoc frame, observed on the virtual bus.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "adapters/virtual/vbus_peer.h"
#include "can/recv_thread.h"
#include "request_fixture.h"

namespace {

class StatusAreas : public ::testing::Test {
protected:
    RequestFixture f;
    int peer = 0;
    void SetUp() override {
        f.Add({"CDATA:W0", 0, 2});
        f.Prepare();
        ASSERT_EQ(CanDeviceOpen(f.link), 1);
        peer = VbusPeerOpen();
        ASSERT_GT(peer, 0);
    }
    void TearDown() override {
        VbusPeerClose(peer);
        AdapterReset(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL);
        AdapterClose(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX);
    }
    int32_t Write(const char *addr, std::initializer_list<uint16_t> values) {
        std::vector<uint16_t> w(values);
        return f.Request(addr, 1, w.data(), static_cast<int32_t>(w.size()));
    }
    uint16_t ReadOne(const char *addr) {
        uint16_t w = 0xEEEE;
        EXPECT_EQ(f.Request(addr, 0, &w, 1), 1) << addr;
        return w;
    }
    bool NextFrame(CanMsg *m, unsigned waitMs = 2000) { return VbusPeerRecv(peer, m, waitMs) == 1; }
    void ComposeFrame(uint16_t remote, uint16_t ext) {
        ASSERT_EQ(Write("CSID:W0", {0x81, 0x01, 0, 0}), 1);
        ASSERT_EQ(Write("CSBYTE:W0", {0x11, 0x22}), 1);
        ASSERT_EQ(Write("CSLEN:W0", {2}), 1);
        ASSERT_EQ(Write("RFLAG:W0", {remote}), 1);
        ASSERT_EQ(Write("EFLAG:W0", {ext}), 1);
    }
};

TEST_F(StatusAreas, SendFlagSendsTheComposedFrame) {
    struct Case {
        uint16_t Remote, Ext;
        uint8_t Len;  // remote frames carry no data
    };
    for (const Case &c : {Case{0, 0, 2}, Case{1, 1, 0}, Case{0, 1, 2}, Case{1, 0, 0}}) {
        ComposeFrame(c.Remote, c.Ext);
        EXPECT_EQ(Write("SFLAG:W0", {1}), 1);
        CanMsg m;
        ASSERT_TRUE(NextFrame(&m));
        EXPECT_EQ(m.Id, 0x181u);
        EXPECT_EQ(m.Remote, c.Remote);
        EXPECT_EQ(m.Extended, c.Ext);
        ASSERT_EQ(m.Len, c.Len);
        if (c.Len) {
            EXPECT_EQ(m.Data[0], 0x11);
            EXPECT_EQ(m.Data[1], 0x22);
        }
    }
}

TEST_F(StatusAreas, EveryNonZeroSendFlagSendsAgain) {
    ComposeFrame(0, 0);
    EXPECT_EQ(Write("SFLAG:W0", {1}), 1);
    EXPECT_EQ(ReadOne("SFLAG:W0"), 1) << "the driver never clears it";
    EXPECT_EQ(Write("SFLAG:W0", {7}), 1);
    CanMsg m;
    EXPECT_TRUE(NextFrame(&m));
    EXPECT_TRUE(NextFrame(&m));
    EXPECT_FALSE(NextFrame(&m, 50));
}

TEST_F(StatusAreas, AFrameTheAdapterRefusedAnswersZero) {
    ComposeFrame(0, 0);
    VbusFailNext(4);
    EXPECT_EQ(Write("SFLAG:W0", {1}), 0);
    CanMsg m;
    EXPECT_FALSE(NextFrame(&m, 30));
    EXPECT_EQ(Write("SFLAG:W0", {1}), 1);
    EXPECT_TRUE(NextFrame(&m));
}

TEST_F(StatusAreas, SendFlagZeroSendsNothing) {
    ComposeFrame(0, 0);
    EXPECT_EQ(Write("SFLAG:W0", {1}), 1);
    CanMsg m;
    ASSERT_TRUE(NextFrame(&m));
    EXPECT_EQ(Write("SFLAG:W0", {0}), 0);
    EXPECT_FALSE(NextFrame(&m, 50));
    EXPECT_EQ(ReadOne("SFLAG:W0"), 0);
}

TEST_F(StatusAreas, StoredValuesReadBack) {
    struct Case {
        const char *Addr;
        uint16_t Written, ReadBack;
    };
    const Case cases[] = {
        {"CSLEN:W0", 12, 8},     {"CSLEN:W0", 261, 8},   {"CSLEN:W0", 3, 3},
        {"CSBYTE:W0", 0x1234, 0x34}, {"CSBYTE:W7", 0xFF, 0xFF}, {"CSID:W3", 0x1FF, 0xFF},
        {"RFLAG:W0", 5, 1},      {"EFLAG:W0", 0x100, 1}, {"RFLAG:W0", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Write(c.Addr, {c.Written}), 1) << c.Addr;
        EXPECT_EQ(ReadOne(c.Addr), c.ReadBack) << c.Addr;
    }
}

TEST_F(StatusAreas, RunsStopAtTheAreaEnd) {
    EXPECT_EQ(Write("CSID:W2", {0xA1, 0xA2, 0xA3, 0xA4}), 1);
    EXPECT_EQ(f.state.CsId[0], 0);
    EXPECT_EQ(f.state.CsId[1], 0);
    EXPECT_EQ(f.state.CsId[2], 0xA1);
    EXPECT_EQ(f.state.CsId[3], 0xA2);
    uint16_t w[4] = {9, 9, 9, 9};
    EXPECT_EQ(f.Request("CSID:W1", 0, w, 4), 1);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0xA1);
    EXPECT_EQ(w[2], 0xA2);
    EXPECT_EQ(w[3], 9) << "words beyond the area are not touched";
}

TEST_F(StatusAreas, RejectedAddressesChangeNothing) {
    uint16_t w[2] = {0x42, 0x42};
    for (const char *addr : {"CSID:W4", "CSBYTE:W8", "CSLEN:W1", "RFLAG:W1", "EFLAG:W2", "SFLAG:W1"}) {
        EXPECT_EQ(f.Request(addr, 0, w, 2), 0) << addr;
        EXPECT_EQ(f.Request(addr, 1, w, 2), 0) << addr;
        EXPECT_EQ(w[0], 0x42) << addr;
    }
    EXPECT_EQ(ReadOne("CSLEN:W0"), 0);
    EXPECT_EQ(ReadOne("RFLAG:W0"), 0);
    CanMsg m;
    EXPECT_FALSE(NextFrame(&m, 50));
    uint16_t one = 1;
    EXPECT_EQ(ReadStatusArea(f.link, nullptr, 0, 0, 0, &one, 1, 0), 0);
    EXPECT_EQ(WriteStatusArea(f.link, nullptr, 0, 0, 1, &one, 1, 0), 0);
}

}  // namespace
