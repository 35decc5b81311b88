// Single-frame writes: placement in the template, staging with the CTRL bit,
// slave definitions, the acknowledgement's Fresh.
#include <cstring>

#include "can/recv_table.h"
#include "os/os.h"
#include "tests/data_area/link_fixture.h"

namespace {

class WriteTest : public LinkFixture {};

// One placement on an otherwise untouched template. DataStart counts the frame's bytes from 1,
// while Offset counts words from the start of the part, so with DataStart 1 an Offset of 1 lands
// in bytes 3 and 4.
struct PlaceCase {
    const char *Name;
    int32_t ByteOrder, DataStart, DataByteLen;
    uint32_t Offset;
    std::vector<uint16_t> Words;
    std::vector<uint8_t> Template;  // the 8 bytes afterwards, from a template of 0xEE
};

TEST_F(WriteTest, WordsLandInTheTemplateAndTheFrame) {
    FrameDef *def = AddDef(0x301, 0x281);
    def->PartInfo.OperType = 1;
    StartLink();
    const uint8_t E = 0xEE;
    // A word that a part cuts in half gives its first byte in the part's order: three bytes of
    // 0x1122, 0x3344 keep 11 22 33 and drop 44. A one-byte part differs for small values: 0x00AB
    // is stored as AB, while 0x1234 is stored as 12. Byte order 2 swaps the words of a pair, so
    // 0x1122, 0x3344 becomes 33 44 11 22. A part outside the frame changes nothing, yet the write
    // answers 1 and the frame is still sent.
    const PlaceCase cases[] = {
        {"high byte first", 1, 3, 2, 0, {0x1234}, {E, E, 0x12, 0x34, E, E, E, E}},
        {"low byte first", 0, 3, 2, 0, {0x1234}, {E, E, 0x34, 0x12, E, E, E, E}},
        {"one byte, small value", 1, 2, 1, 0, {0x00AB}, {E, 0xAB, E, E, E, E, E, E}},
        {"one byte takes the high byte", 1, 2, 1, 0, {0x1234}, {E, 0x12, E, E, E, E, E, E}},
        {"three bytes of two words", 1, 1, 3, 0, {0x1122, 0x3344}, {0x11, 0x22, 0x33, E, E, E, E, E}},
        {"second word of the part", 1, 1, 8, 1, {0xA1B2}, {E, E, 0xA1, 0xB2, E, E, E, E}},
        {"clipped at byte 8", 1, 7, 8, 0, {0x0102, 0x0304}, {E, E, E, E, E, E, 0x01, 0x02}},
        {"outside the frame", 1, 9, 8, 0, {0x5555}, {E, E, E, E, E, E, E, E}},
        {"double words", 2, 1, 8, 0, {0x1122, 0x3344}, {0x33, 0x44, 0x11, 0x22, E, E, E, E}},
    };
    for (const PlaceCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share one definition, so bytes left by the previous case would show up in this
        // one's template.
        std::memset(def->Data, E, 8);
        def->PartInfo.ByteOrder = c.ByteOrder;
        def->PartInfo.DataStart = c.DataStart;
        def->PartInfo.DataByteLen = c.DataByteLen;
        std::vector<uint16_t> words = c.Words;
        // Frame 0 below must be this case's frame, not one from an earlier case.
        device_.ClearFrames();
        DataStep step = Step('W', 10 + c.Offset, 10);
        EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, words.data(), int32_t(words.size())), 1);
        EXPECT_EQ(Bytes(def->Data, 8), c.Template);
        EXPECT_EQ(words, c.Words) << "the host's words stay as they were";
        ASSERT_TRUE(device_.WaitFrames(1));
        const CanMsg m = device_.Frames()[0].Msg;
        EXPECT_EQ(m.Id, 0x301u);
        EXPECT_EQ(Bytes(m.Data, m.Len), c.Template);
    }
}

TEST_F(WriteTest, StagingWithTheCtrlBitSendsEverythingInOneFrameLater) {
    FrameDef *def = AddDef(0x302, 0x282);
    def->PartInfo.OperType = 1;
    // Eight bytes hold words 0 to 3, so the write of word 3 still falls inside the part, in bytes
    // 7 and 8.
    def->PartInfo.DataByteLen = 8;
    StartLink();
    // While this bit is set, writes change the template and answer 1 but send nothing.
    state_.CtrlBit = 1;
    uint16_t a = 0x1111, b = 0x2222, c = 0x3333;
    DataStep s0 = Step('W', 0, 0), s1 = Step('W', 1, 0), s3 = Step('W', 3, 0);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &s0, &a, 1), 1);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &s1, &b, 1), 1);
    // A missing frame cannot be waited for, so the pause gives a wrongly sent one time to arrive
    // before the count.
    OsSleep(30);
    EXPECT_EQ(device_.FrameCount(), 0u);
    state_.CtrlBit = 0;
    // With the bit cleared, this write sends the whole template, including the two staged words.
    // Word 2 was never written, so bytes 5 and 6 go out as 0.
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &s3, &c, 1), 1);
    ASSERT_TRUE(device_.WaitFrames(1));
    // Leaves time for a surplus frame, since the staged writes must not follow as frames of their
    // own.
    OsSleep(20);
    ASSERT_EQ(device_.FrameCount(), 1u);
    const CanMsg m = device_.Frames()[0].Msg;
    EXPECT_EQ(Bytes(m.Data, 8), (std::vector<uint8_t>{0x11, 0x11, 0x22, 0x22, 0, 0, 0x33, 0x33}));
}

TEST_F(WriteTest, SlaveWriteNeedsAFreshRequestFromTheDevice) {
    FrameDef *def = AddDef(0x383, 0x303);
    def->Slave = 1;
    def->TransType = 1;
    def->PartInfo.OperType = 1;
    StartLink();
    uint16_t v = 0x4242;
    DataStep step = Step('W', 0, 0);
    // A refused write must leave the template alone too, or the next answer to the device would
    // carry data the host was told was not taken.
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, &v, 1), 0) << "no request yet";
    EXPECT_EQ(Bytes(def->Data, 8), std::vector<uint8_t>(8, 0));

    // The device asks; the receive thread answers with the template.
    device_.Send(0x303, {0});
    // Waiting for both the automatic answer and Fresh before clearing keeps that answer, which
    // still holds the old template, out of the later checks.
    ASSERT_TRUE(device_.WaitFrames(1));
    ASSERT_TRUE(WaitFresh(0x303, 1));
    device_.ClearFrames();
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, &v, 1), 1);
    EXPECT_EQ(def->Data[0], 0x42);
    EXPECT_EQ(IsRecvFresh(0x303, link_), 0) << "the request is used up";
    // One request admits one write: the write above consumed Fresh, so the same call now answers
    // 0.
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, &v, 1), 0);

    // The next request is answered with the written data.
    device_.ClearFrames();
    device_.Send(0x303, {0});
    ASSERT_TRUE(device_.WaitFrames(1));
    EXPECT_EQ(Bytes(device_.Frames().back().Msg.Data, 2), (std::vector<uint8_t>{0x42, 0x42}));
}

// The device's remote request belongs to the slave write definition of its
// identifier, also when a read definition of that identifier comes first.
TEST_F(WriteTest, ARemoteRequestServesASlaveDefinitionBehindARead) {
    // Added first on purpose: a search that stopped at the first definition with 0x5B1 would find
    // this read and miss the slave.
    FrameDef *read = AddDef(0x631, 0x5B1);
    read->TransType = 1;
    FrameDef *slave = AddDef(0x6B1, 0x5B1);
    slave->Slave = 1;
    slave->TransType = 1;
    slave->PartInfo.OperType = 1;
    StartLink();
    CanMsg request = MakeMsg(0x5B1, {});
    request.Remote = 1;
    VbusPeerSend(bus_.peer, &request);
    bool fresh = false;
    // Polls for about two seconds at most, 1000 rounds of 2 ms, so a lost request fails the test
    // instead of hanging it.
    for (int i = 0; i < 1000 && !fresh; i++) {
        fresh = IsRecvFresh(0x5B1, link_) == 1;
        if (!fresh) OsSleep(2);
    }
    EXPECT_TRUE(fresh) << "the remote request did not raise Fresh";
    device_.ClearFrames();
    uint16_t v = 0x1234;
    DataStep step = Step('W', 0, 0);
    // Answers 1 only because the remote request raised Fresh on 0x5B1; a slave write of TransType
    // 1 is refused without it.
    EXPECT_EQ(WriteDataArea(link_, &state_, slave, &step, &v, 1), 1);
    ASSERT_TRUE(device_.WaitFrames(1));
    EXPECT_EQ(device_.Frames()[0].Msg.Id, 0x6B1u);
    EXPECT_EQ(Bytes(device_.Frames()[0].Msg.Data, 2), (std::vector<uint8_t>{0x12, 0x34}));
}

TEST_F(WriteTest, AcknowledgedWriteLowersFreshUntilTheDeviceAnswers) {
    FrameDef *def = AddDef(0x304, 0x284);
    def->TransType = 1;
    def->PartInfo.OperType = 1;
    StartLink();
    // Fresh has to be up before the write, otherwise finding it at 0 afterwards would prove
    // nothing.
    device_.Send(0x284, {0x60});
    ASSERT_TRUE(WaitFresh(0x284, 1));
    uint16_t v = 1;
    DataStep step = Step('W', 0, 0);
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, &v, 1), 1);
    // The earlier answer no longer counts, so Fresh at 1 after a write means an answer that came
    // after it.
    EXPECT_EQ(IsRecvFresh(0x284, link_), 0);
    device_.Send(0x284, {0x60});
    EXPECT_TRUE(WaitFresh(0x284, 1));
}

TEST_F(WriteTest, GateThatSendsNothingStillAnswers1) {
    FrameDef *def = AddDef(0x305, 0x285);
    def->PartInfo.OperType = 1;
    def->OpCtrlBitType = 1;  // one send per setting of control byte 0, which is 0
    StartLink();
    uint16_t v = 0x0102;
    DataStep step = Step('W', 0, 0);
    // The result 1 tells that the data was taken into the template, not that a frame left.
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, &v, 1), 1);
    EXPECT_EQ(def->Data[0], 0x01);
    OsSleep(20);
    EXPECT_EQ(device_.FrameCount(), 0u);
}

TEST_F(WriteTest, OtherAreasAreNotWritten) {
    FrameDef *def = AddDef(0x306, 0x286);
    StartLink();
    uint16_t v = 0xFFFF;
    DataStep step = Step('W', 0, 0);
    step.Area = 1;
    // An area other than the data area counts as done: the answer is 1 although the template stays
    // at 0.
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, &v, 1), 1);
    EXPECT_EQ(def->Data[0], 0);
    // A null word pointer or a null link answers 0, even for this area, where valid arguments give
    // 1.
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &step, nullptr, 1), 0);
    EXPECT_EQ(WriteDataArea(nullptr, &state_, def, &step, &v, 1), 0);
}

}  // namespace
