// Whole requests through the request callback with the real data-area steps:
// lamp bytes after succeeding and failing steps.
#include "host/address_text.h"
#include "request/areas.h"
#include "tests/data_area/link_fixture.h"

namespace {

class LampTest : public LinkFixture {
protected:
    FrameDef *AddPart(const char *addr, uint32_t cobid, uint32_t respid, int32_t oper, int32_t lamp) {
        FrameDef *def = AddDef(cobid, respid);
        size_t i = 0;
        for (; addr[i]; i++) def->PartInfo.PartAddr[i] = char16_t(addr[i]);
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

}  // namespace
