// Whole requests through the request callback with the real data-area steps:
// lamp bytes after succeeding and failing steps.
#include <cstring>
#include <string>

#include "host/address_text.h"
#include "request/areas.h"
#include "tests/data_area/link_fixture.h"

namespace {

class LampTest : public LinkFixture {
protected:
    FrameDef *AddPart(const char *addr, uint32_t cobid, uint32_t respid, int32_t oper, int32_t lamp) {
        FrameDef *def = AddDef(cobid, respid);
        const std::u16string text(addr, addr + std::strlen(addr));
        EXPECT_EQ(SetPartAddr(&def->PartInfo, text.c_str()), 1);
        def->PartInfo.OperType = oper;
        def->PartInfo.DataByteLen = 2;
        def->OpLampBitNo = lamp;
        def->OpLampBitType = 1;
        return def;
    }
    void Start() { StartLink(); }
    int32_t Request(const char *text, int32_t direction, uint16_t *words, int32_t count) {
        ParsedAddress p;
        ParseAddressText(text, &p);
        const uint64_t a = ConvertHmiAddress(0, &p);
        return HandleRequest(link_, &state_, uint32_t(a), uint32_t(a >> 32), direction, words, count, 0);
    }
    uint8_t Lamp(int n) { return link_->LampBytes[n].load(); }
};

TEST_F(LampTest, LampsFollowTheStepsResults) {
    FrameDef *asked = AddPart("CDATA:W100", 0x611, 0x591, 0, 5);
    asked->bTime = 1;
    asked->TransType = 1;
    asked->outTIME = 50;
    AddPart("CDATA:W200", 0x612, 0x592, 1, 6);
    FrameDef *slave = AddPart("CDATA:W300", 0x693, 0x613, 1, 7);
    slave->Slave = 1;
    slave->TransType = 1;
    Start();

    device_.Answer(0x611, {0x11, 0x22, 0, 0, 0, 0, 0, 0}, 0x591);
    uint16_t w = 0;
    link_->LampBytes[5] = 1;
    EXPECT_EQ(Request("CDATA:W100", 0, &w, 1), 1);
    EXPECT_EQ(w, 0x1122);
    EXPECT_EQ(Lamp(5), 0) << "a read that succeeded";

    device_.Silence();
    OsSleep(5);
    EXPECT_EQ(Request("CDATA:W100", 0, &w, 1), 0);
    EXPECT_EQ(Lamp(5), 1) << "a read that timed out";

    link_->LampBytes[6] = 1;
    w = 0x0A0B;
    EXPECT_EQ(Request("CDATA:W200", 1, &w, 1), 1);
    EXPECT_EQ(Lamp(6), 0) << "a write that succeeded";

    link_->LampBytes[7] = 0;
    EXPECT_EQ(Request("CDATA:W300", 1, &w, 1), 0) << "a slave write without a request";
    EXPECT_EQ(Lamp(7), 0) << "a failing write leaves its lamp alone";
}

// The optional attributes' failures light the lamp: a device-sent value
// gone stale (RxTimeout, a slave definition included), a write whose
// acknowledgement did not come (AckWait), a negative answer (RespFail).
TEST_F(LampTest, StaleValuesAndUnacknowledgedWritesLightTheLamp) {
    FrameDef *stale = AddPart("CDATA:W100", 0x201, 0x181, 0, 5);
    stale->Slave = 1;
    AddFrameOptions(stale)->RxTimeout = 50;
    FrameDef *acked = AddPart("CDATA:W200", 0x602, 0x582, 1, 6);
    acked->TransType = 1;
    acked->outTIME = 60;
    acked->ACKData[0] = 0x60;
    acked->AckLen = 1;
    AddFrameOptions(acked)->AckWait = 1;
    FrameDef *refused = AddPart("CDATA:W300", 0x603, 0x583, 0, 7);
    refused->TransType = 1;
    refused->bTime = 1;
    FrameOptions *fail = AddFrameOptions(refused);
    fail->RespFail[0] = 0x80;
    fail->RespFailLen = 1;
    Start();
    uint16_t w = 0;
    EXPECT_EQ(Request("CDATA:W100", 0, &w, 1), 0);
    EXPECT_EQ(Lamp(5), 1) << "no frame yet";
    device_.Send(0x181, {0x12, 0x34});
    ASSERT_TRUE(WaitFresh(0x181, 1));
    EXPECT_EQ(Request("CDATA:W100", 0, &w, 1), 1);
    EXPECT_EQ(Lamp(5), 0) << "a fresh frame";

    EXPECT_EQ(Request("CDATA:W200", 1, &w, 1), 0);
    EXPECT_EQ(Lamp(6), 1) << "no acknowledgement";
    device_.Answer(0x602, {0x60, 0, 0, 0, 0, 0, 0, 0}, 0x582);
    EXPECT_EQ(Request("CDATA:W200", 1, &w, 1), 1);
    EXPECT_EQ(Lamp(6), 0) << "acknowledged";

    device_.Answer(0x603, {0x80, 0, 0, 0, 0, 0, 2, 6}, 0x583);
    EXPECT_EQ(Request("CDATA:W300", 0, &w, 1), 0);
    EXPECT_EQ(Lamp(7), 1) << "aborted";
}

// A frame the adapter refuses (VbusFailNext 4) never reached the device: the
// request answers 0 and lights the lamp, and the same request answers 1 once
// the adapter takes frames again. A frame the driver holds back on purpose
// is no failure.
TEST_F(LampTest, AFrameTheAdapterRefusedAnswersZeroAndLightsTheLamp) {
    AddPart("CDATA:W200", 0x612, 0x592, 1, 6);
    FrameDef *mul = AddPart("CDATA:W400", 0x614, 0x594, 1, 8);
    mul->MulFrameType = 2;
    ASSERT_EQ(AddMulBuffers(mul), 1);
    mul->MulDataRspLen = 4;
    FrameDef *gated = AddPart("CDATA:W500", 0x615, 0x595, 1, 9);
    gated->OpCtrlBitType = 2;
    gated->OpCtrlBitNo = 3;
    FrameDef *taken = AddPart("CDATA:W600", 0x616, 0x596, 0, 10);
    taken->TransType = 1;  // bTime 0: the read takes the stored answer
    Start();
    device_.Send(0x596, {0x12, 0x34});
    ASSERT_TRUE(WaitFresh(0x596, 1));
    struct Case {
        const char *Name;
        const char *Address;
        int32_t Direction;
        bool Staged;
        int32_t Result;  // with the adapter refusing
        int Lamp;
    } cases[] = {
        {"single-frame write", "CDATA:W200", 1, false, 0, 6},
        {"multi-frame write", "CDATA:W400", 1, false, 0, 8},
        {"read whose request was refused", "CDATA:W600", 0, false, 0, 10},
        {"write held by a closed control bit", "CDATA:W500", 1, false, 1, 9},
        {"staged write", "CDATA:W200", 1, true, 1, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const uint8_t lampBefore = c.Result ? 1 : 0;
        link_->LampBytes[c.Lamp] = lampBefore;
        device_.ClearFrames();
        state_.CtrlBit = c.Staged ? 1 : 0;
        VbusFailNext(4);
        uint16_t w = 0x0102;
        EXPECT_EQ(Request(c.Address, c.Direction, &w, 1), c.Result);
        VbusFailNext(0);
        state_.CtrlBit = 0;
        EXPECT_EQ(Lamp(c.Lamp), c.Result ? 0 : 1);
        EXPECT_FALSE(device_.WaitFrames(1, 30)) << "a frame reached the bus";
        if (c.Result) continue;
        w = 0x0102;
        EXPECT_EQ(Request(c.Address, c.Direction, &w, 1), 1) << "with the adapter taking frames again";
        EXPECT_EQ(Lamp(c.Lamp), 0);
        EXPECT_TRUE(device_.WaitFrames(1));
    }
}

}  // namespace
