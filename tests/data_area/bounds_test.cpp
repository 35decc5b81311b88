// Oversized and negative positions, lengths and counts, from the protocol
// file and from the host: no access outside any buffer (run under ASan), no
// word beyond the count, and the documented answers.
#include <algorithm>
#include <climits>
#include <cstring>

#include "can/mul_session.h"
#include "tests/data_area/link_fixture.h"

namespace {

// Drives the data area calls and the two insert helpers with extreme positions, lengths and
// counts. The first test runs each combination of definition, shape, address and count as a read
// and as a write, on a word buffer filled with a guard value, so a word changed beyond the count
// shows up. The second calls InsertFrameData and InsertMulData directly and compares the bytes
// they leave behind. Both need real data or known filler in place beforehand, or an untouched
// buffer would prove nothing.
constexpr int32_t kBuffer = 16384;
constexpr uint16_t kGuard = 0xC0DE;

struct Shape {
    int32_t PartType, ByteOrder, DataStart, BitStart, DataByteLen, MulDataLen, MulDataRspLen,
        MulDataHeadLen;
};

// Positions count from 1 and 1785 is the last byte of a multi-frame buffer, so rows sit on that
// edge, just past it and at the ends of int32_t; 14280 is 1785 * 8 bits. The first row must stay
// first, because the test picks it by index for its closing checks.
const Shape kShapes[] = {
    {'W', 1, INT32_MAX, 1, 8, 20, 20, 0},
    {'W', 1, INT32_MIN, 1, 8, 20, 20, 0},
    {'W', 4, 8, 1, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    {'W', 2, 1785, 1, INT32_MAX, 1785, 1785, 1785},
    {'W', 3, 1786, 1, 2, 5000, 5000, -7},
    {'W', 7, 1, 1, 8, 20, 20, 0},  // an unknown byte order converts nothing
    {'W', 1, 1, 1, -1, -5, -5, 0},
    {'X', 3, 1, INT32_MAX, INT32_MAX, 1785, 1785, 0},
    {'X', 3, 1785, 1, INT32_MAX, 1785, 1785, 0},
    {'X', 3, 8, 8, 9, 20, 20, 0},
    {'X', 3, 1, 1, -100, 20, 20, 0},
    {'X', 3, 1, 1, 14280, 1785, 1785, 0},
};

struct Where {
    uint32_t Address, MatchStart;
};
// In unsigned arithmetic the distances from MatchStart to Address are 0, the largest value, 1 by
// wrapping past zero, and 1 across the sign bit.
const Where kWheres[] = {{0, 0}, {0xFFFFFFFFu, 0}, {0, 0xFFFFFFFFu}, {0x80000000u, 0x7FFFFFFFu}};
// 893 words are 1786 bytes, one more than the longest transfer; kBuffer - 1 still leaves two guard
// words at the end of the buffer.
const int32_t kCounts[] = {1, 3, 893, kBuffer - 1, -1, 0};

class BoundsTest : public LinkFixture {};

// Leaves OperType, TransType and the data buffers alone, so one definition can take the shapes in
// turn.
void Apply(FrameDef *def, const Shape &s) {
    def->PartInfo.PartType = s.PartType;
    def->PartInfo.ByteOrder = s.ByteOrder;
    def->PartInfo.DataStart = s.DataStart;
    def->PartInfo.BitStart = s.BitStart;
    def->PartInfo.DataByteLen = s.DataByteLen;
    def->MulDataLen = s.MulDataLen;
    def->MulDataRspLen = s.MulDataRspLen;
    def->MulDataHeadLen = s.MulDataHeadLen;
}

TEST_F(BoundsTest, OversizedValuesStayInsideEveryBuffer) {
    FrameDef *single = AddDef(0x501, 0x481);
    single->Slave = 1;
    single->PartInfo.OperType = 1;
    FrameDef *mul = AddDef(0x502, 0x482);
    mul->Slave = 1;
    mul->MulFrameType = 2;
    AddMulBuffers(mul);
    mul->MulDataType = 4;
    mul->TransType = 1;
    mul->PartInfo.OperType = 1;
    StartLink();
    device_.Send(0x481, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(WaitFresh(0x481, 1));
    std::vector<uint8_t> transfer(1785, 0x5A);
    DeliverTransfer(transfer.data(), 1785, SessionOf(mul), link_);

    std::vector<uint16_t> words(kBuffer + 1);
    // Staged: the placement is what is tried here; a multi-frame send of a
    // whole template takes a millisecond a frame.
    state_.CtrlBit = 1;
    for (FrameDef *def : {single, mul})
        for (const Shape &s : kShapes)
            for (const Where &w : kWheres)
                for (int32_t n : kCounts)
                    for (int write = 0; write < 2; write++) {
                        Apply(def, s);
                        // Refilled before each call, since an earlier read may have overwritten
                        // guards.
                        std::fill(words.begin(), words.end(), kGuard);
                        DataStep step = Step(s.PartType == 'X' ? 'X' : 'W', w.Address, w.MatchStart);
                        const int r = write ? WriteDataArea(link_, &state_, def, &step, words.data(), n)
                                            : ReadDataArea(link_, &state_, def, &step, words.data(), n);
                        ASSERT_TRUE(r == 0 || r == 1);
                        // A negative count allows no word at all, so the scan then starts at the
                        // first one.
                        const int32_t limit = n < 0 ? 0 : n;
                        const auto beyond = std::find_if(words.begin() + limit, words.end(),
                                                         [](uint16_t x) { return x != kGuard; });
                        ASSERT_EQ(beyond, words.end())
                            << "word " << (beyond - words.begin()) << " beyond count " << n
                            << (write ? " write" : " read");
                    }

    // The documented answers of a part that starts beyond the frame.
    state_.CtrlBit = 0;
    // With staging off, the part at INT32_MAX still leaves both the word and the template as they
    // were, but the read answers 0 and the write 1.
    Apply(single, kShapes[0]);
    std::memset(single->Data, 0x11, 8);
    DataStep step = Step('W', 0, 0);
    uint16_t v = 0xFFFF;
    EXPECT_EQ(ReadDataArea(link_, &state_, single, &step, &v, 1), 0);
    EXPECT_EQ(v, 0xFFFF);
    device_.Send(0x481, {0});
    ASSERT_TRUE(WaitFresh(0x481, 1));
    EXPECT_EQ(WriteDataArea(link_, &state_, single, &step, &v, 1), 1);
    EXPECT_EQ(std::vector<uint8_t>(single->Data, single->Data + 8), std::vector<uint8_t>(8, 0x11));
}

TEST(InsertTable, PlacementIsClippedOrRefused) {
    FrameDef *def = NewFrameDef();
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(AddMulBuffers(def), 1);
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // An accepted placement also zeroes the two bytes after the eighth, while a refused one leaves
    // 0xEE throughout. From position 7 only two of four bytes fit; at position 3 the limit of 1
    // cuts four bytes to one.
    struct Case {
        int32_t Pos, Length, Limit;
        std::vector<uint8_t> Data;  // the 10 bytes afterwards, from 0xEE
    } cases[] = {
        {1, 2, 8, {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0}},
        {7, 4, 8, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 0, 0}},
        {3, 4, 1, {0xEE, 0xEE, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0}},
        {9, 4, 8, std::vector<uint8_t>(10, 0xEE)},
        {0, 4, 8, std::vector<uint8_t>(10, 0xEE)},
        {INT32_MAX, INT32_MAX, INT32_MAX, std::vector<uint8_t>(10, 0xEE)},
        {1, -1, 8, std::vector<uint8_t>(10, 0xEE)},
    };
    for (const Case &c : cases) {
        std::memset(def->Data, 0xEE, sizeof def->Data);
        // The result is 1 even for a refused placement, so only the bytes tell the two apart.
        EXPECT_EQ(InsertFrameData(def->Data, c.Pos, bytes, c.Length, c.Limit), 1);
        EXPECT_EQ(std::vector<uint8_t>(def->Data, def->Data + 10), c.Data) << c.Pos;
    }
    std::vector<uint8_t> big(1785, 0x77);
    // Here a placement that does not fit is refused whole: seven bytes from 1780 would end at
    // 1786, so nothing is copied and the result is 0. INT32_MIN copies nothing either but answers
    // 1, which is why both the result and the bytes are checked.
    struct MulCase {
        int32_t Pos, Length, Limit, Result;
        int32_t Index;  // 0-based byte that must hold 0x77, or -1
    } mulCases[] = {
        {1785, 1, 1, 1, 1784}, {1, 1785, 1785, 1, 0}, {1786, 1, 1, 0, -1}, {1780, 7, 7, 0, -1},
        {INT32_MAX, 2, 2, 0, -1}, {INT32_MIN, 4, 4, 1, -1}, {1, INT32_MAX, INT32_MAX, 0, -1},
    };
    for (const MulCase &c : mulCases) {
        // Cleared so that a 0x77 can only come from the current case.
        std::memset(def->MulDataRsp, 0, MUL_FIELD_BYTES);
        EXPECT_EQ(InsertMulData(def->MulDataRsp, c.Pos, big.data(), c.Length, c.Limit), c.Result) << c.Pos;
        if (c.Index >= 0) EXPECT_EQ(def->MulDataRsp[c.Index], 0x77) << c.Pos;
        else EXPECT_EQ(std::count(def->MulDataRsp, def->MulDataRsp + 1785, 0x77), 0) << c.Pos;
    }
    FreeFrameList(def);
}

}  // namespace
