// Bit reads and writes: bit positions within the template, triggers,
// read definitions found by a write.
#include <cstring>

#include "os/os.h"
#include "tests/data_area/link_fixture.h"

namespace {

// Reads and writes single bits of CAN frames through ReadDataArea and WriteDataArea. A definition
// is set up and the link started, then a step names the bits: its address less the part's first
// address is the bit offset into the part. DataStart and BitStart count from 1, and BitStart 0
// means there is no bit part. Write cases compare the stored template as well as the frames the
// device saw.
class BitsTest : public LinkFixture {};

TEST_F(BitsTest, ReadsBitsOfTheFrameLeastSignificantFirst) {
    FrameDef *def = AddDef(0x211, 0x191);
    def->Slave = 1;
    def->PartInfo.PartType = 'X';
    def->PartInfo.DataStart = 2;
    def->PartInfo.BitStart = 1;
    def->PartInfo.DataByteLen = 16;
    StartLink();
    device_.Send(0x191, {0xFF, 0xA0, 0x01, 0, 0, 0, 0, 0});  // byte 2: bits 5 and 7 set
    ASSERT_TRUE(WaitFresh(0x191, 1));

    const uint32_t base = 40 * 16;  // the part's first bit address
    uint16_t bits[4] = {9, 9, 9, 9};
    // Offset 5 picks bits 5, 6 and 7 of 0xA0, which read 1, 0 and 1; the fourth word keeps its 9
    // because only three are asked for.
    DataStep step = Step('X', base + 5, base);
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, bits, 3), 1);
    EXPECT_EQ(std::vector<uint16_t>(bits, bits + 4), (std::vector<uint16_t>{1, 0, 1, 9}));

    // Across into the next byte, with the part starting at bit 3 of byte 2.
    def->PartInfo.BitStart = 3;
    // BitStart 3 adds two to the offset: 5 + 2 = 7.
    step = Step('X', base + 5, base);
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, bits, 2), 1);
    EXPECT_EQ(bits[0], 1);  // bit 7 of byte 2
    EXPECT_EQ(bits[1], 1);  // bit 0 of byte 3

    // No bit part: zeros and 1.
    def->PartInfo.BitStart = 0;
    bits[0] = bits[1] = 9;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, bits, 2), 1);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[1], 0);
}

TEST_F(BitsTest, WriteMergesIntoTheTemplateBytes) {
    FrameDef *def = AddDef(0x212, 0x192);
    def->PartInfo.PartType = 'X';
    def->PartInfo.OperType = 1;
    def->PartInfo.DataStart = 1;
    def->PartInfo.BitStart = 1;
    def->PartInfo.DataByteLen = 16;
    def->Data[0] = 0x80;
    def->Data[1] = 0xFE;
    def->Data[2] = 0x5A;
    StartLink();
    uint16_t bits[3] = {1, 0, 1};
    // Offset 6 puts 1 and 0 into bits 6 and 7, turning 0x80 into 0x40, and the last 1 into bit 0
    // of the next byte, turning 0xFE into 0xFF.
    DataStep step = Step('X', 16 * 7 + 6, 16 * 7);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, bits, 3), 1);
    EXPECT_EQ(Bytes(def->Data, 3), (std::vector<uint8_t>{0x40, 0xFF, 0x5A}));
    ASSERT_TRUE(device_.WaitFrames(1));
    EXPECT_EQ(Bytes(device_.Frames()[0].Msg.Data, 3), (std::vector<uint8_t>{0x40, 0xFF, 0x5A}));

    // Bits that fall beyond the frame are dropped; the rest still lands.
    def->PartInfo.DataStart = 8;
    uint16_t many[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    def->Data[7] = 0;
    // Offset 4 leaves room for four of the twelve bits, giving 0xF0; the ninth template byte must
    // stay 0.
    step = Step('X', 16 * 7 + 4, 16 * 7);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, many, 12), 1);
    EXPECT_EQ(def->Data[7], 0xF0);
    EXPECT_EQ(def->Data[8], 0);
}

TEST_F(BitsTest, TriggerWithoutBitPartSendsTheTemplateUnchanged) {
    FrameDef *def = AddDef(0x213, 0x193);
    def->PartInfo.PartType = 'X';
    def->PartInfo.OperType = 1;
    def->PartInfo.BitStart = 0;
    const uint8_t tpl[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::memcpy(def->Data, tpl, 8);
    StartLink();
    // Even a 0 triggers the send.
    uint16_t bit = 0;
    DataStep step = Step('X', 32, 32);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, &bit, 1), 1);
    ASSERT_TRUE(device_.WaitFrames(1));
    EXPECT_EQ(Bytes(device_.Frames()[0].Msg.Data, 8), Bytes(tpl, 8));
    EXPECT_EQ(Bytes(def->Data, 8), Bytes(tpl, 8));
}

TEST_F(BitsTest, WriteThatFoundAReadDefinitionDoesNothing) {
    FrameDef *def = AddDef(0x214, 0x194);
    def->PartInfo.PartType = 'X';
    def->PartInfo.OperType = 0;
    def->PartInfo.BitStart = 1;
    StartLink();
    uint16_t bit = 1;
    DataStep step = Step('X', 0, 0, 1);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, &bit, 1), 1);
    EXPECT_EQ(def->Data[0], 0);
    // Gives a wrongly sent frame time to arrive before the count is checked.
    OsSleep(20);
    EXPECT_EQ(device_.FrameCount(), 0u);
}

}  // namespace
