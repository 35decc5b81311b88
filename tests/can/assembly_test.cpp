// The two reassemblies, driven frame by frame: every row of their state
// machine and the transfers that the protocol files describe.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "can/mul_assembly.h"
#include "can/mul_session.h"
#include "tests/can/can_rig.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

// The bytes run on modulo 256: Count(255, 7) gives 255, 0, 1, 2, 3, 4, 5, which
// SequenceLimitOf1785Bytes reaches with its last full frame.
std::vector<uint8_t> Count(int from, int n) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), uint8_t(from));
    return v;
}

// One frame to hand in, and what must come of it.
struct Step {
    int rec;                     // which record (0 or 1) the frame is given with
    std::vector<uint8_t> data;
    int32_t frameType;
    // Expected return value of the assembler: 1 for a frame it took, 0 for one it refused.
    int taken;
    int delivered;               // record that receives a transfer, or -1
    std::vector<uint8_t> expect; // its data when delivered
    bool asks = false;           // the record's definition sends a read request first
};

struct Case {
    const char *name;
    std::vector<Step> steps;
};

// The data must fit in Data, which is not checked here. Type 0 is a standard data frame, 1
// standard remote, 2 extended data, 3 extended remote. Bytes beyond the length stay zero, and the
// short first frame in HeaderMatchedLengths relies on that.
RecvFrame Frame(const std::vector<uint8_t> &data, int32_t type) {
    RecvFrame f{};
    f.FrameType = type;
    f.Len = uint8_t(data.size());
    if (!data.empty()) std::memcpy(f.Data, data.data(), data.size());
    return f;
}

typedef int (*Assembler)(const RecvFrame *, MulFrameSession *, MulFrameSession **, CanLink *);

class Assembly : public ::testing::Test {
protected:
    CanRig rig;
    // The tests add their definitions and set the fields before Prepare, since the link is created
    // from that list. The rig frees them.
    FrameDef *def[2] = {};


    // A case may end with a transfer still open, as the last one of HeaderMatched does with 4 of
    // 12 bytes. The reset keeps those bytes out of the next case.
    void RunAll(const std::vector<Case> &cases, Assembler assemble) {
        ASSERT_TRUE(rig.Prepare());
        for (const Case &c : cases) {
            ResetAssembly(rig.link);
            Run(c, assemble);
        }
    }

    void Run(const Case &c, Assembler assemble) {
        MulFrameSession *rec[2] = {rig.Session(def[0]), rig.Session(def[1])};
        // The sessions live on from case to case, so the counts start from what earlier cases left
        // and not from zero.
        uint64_t deliveries[2] = {rec[0] ? rec[0]->DoneCount : 0, rec[1] ? rec[1]->DoneCount : 0};
        int i = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(::testing::Message() << c.name << ", frame " << i++);
            // The mark goes in before the frame, so what was collected until then counts as older
            // than the request and the frame itself as part of the answer.
            if (s.asks) SessionAskMark(def[s.rec], rig.link);
            RecvFrame f = Frame(s.data, s.frameType);
            MulFrameSession *got = nullptr;
            EXPECT_EQ(assemble(&f, rec[s.rec], &got, rig.link), s.taken);
            // Checked without a delivery too, where a session handed out fails the step. The
            // receiver may differ from the record the frame came with: a first frame for record 1
            // can complete record 0.
            EXPECT_EQ(got, s.delivered < 0 ? nullptr : rec[s.delivered]);
            if (s.delivered < 0) continue;
            MulFrameSession *d = rec[s.delivered];
            ASSERT_EQ(d->RecvLen, int32_t(s.expect.size()));
            EXPECT_EQ(0, std::memcmp(d->Data, s.expect.data(), s.expect.size()));
            EXPECT_EQ(d->DoneCount, ++deliveries[s.delivered]) << "counted once";
        }
    }
};

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// MulFrameType 2: record 0 has MulDataLen 12 and the header AA BB,
// record 1 the same length and no header.
TEST_F(Assembly, HeaderMatched) {
    const auto first = Cat(Bytes({0xAA, 0xBB}), Count(1, 6));
    const auto tail4 = Bytes({7, 8, 9, 10});
    // 8 + 5 makes 13, which passes MulDataLen, so the frame is refused and the 8 bytes are dropped
    // with it. Several cases hand in tail4 next to prove the drop: had the 8 bytes been kept,
    // tail4 would make 12 and return 1. With nothing collected it is tried as a first frame and
    // fails, because 7, 8 is not AA BB.
    const std::vector<Case> cases = {
        {"8 + 4 bytes deliver 12", {{0, first, 0, 1, -1, {}}, {0, tail4, 0, 1, 0, Cat(first, tail4)}}},
        {"8 + 5 bytes abandon", {{0, first, 0, 1, -1, {}}, {0, Count(1, 5), 0, 0, -1, {}},
                                 {0, tail4, 0, 0, -1, {}}}},
        {"first frame without header", {{0, Count(1, 8), 0, 0, -1, {}}, {0, tail4, 0, 0, -1, {}}}},
        {"extended frame for a standard definition", {{0, first, 2, 0, -1, {}}}},
        {"remote frame", {{0, first, 1, 0, -1, {}}}},
        {"empty frame while collecting", {{0, first, 0, 1, -1, {}}, {0, {}, 0, 0, -1, {}},
                                          {0, tail4, 0, 0, -1, {}}}},
        {"other record while collecting", {{0, first, 0, 1, -1, {}}, {1, Count(1, 8), 0, 0, -1, {}},
                                           {0, tail4, 0, 0, -1, {}},
                                           {1, Count(1, 8), 0, 1, -1, {}},
                                           {1, tail4, 0, 1, 1, Cat(Count(1, 8), tail4)}}},
        {"wrong kind abandons", {{0, first, 0, 1, -1, {}}, {0, tail4, 2, 0, -1, {}},
                                 {0, tail4, 0, 0, -1, {}}}},
        // A first frame that came before the read's request is no part of
        // its answer: the answer's first frame starts afresh.
        {"a request drops what came before it",
         {{0, first, 0, 1, -1, {}}, {0, first, 0, 1, -1, {}, true},
          {0, tail4, 0, 1, 0, Cat(first, tail4)}}},
        {"a request during a transfer drops it",
         {{1, Count(1, 8), 0, 1, -1, {}}, {1, tail4, 0, 1, -1, {}, true}}},
    };
    def[0] = rig.Add(0x100, 1, 0, 2);
    def[0]->MulDataLen = 12;
    // The two header bytes stay part of the data, so the delivered 12 bytes begin with AA BB.
    def[0]->MulDataHeadLen = 2;
    def[0]->MulDataHead[0] = 0xAA;
    def[0]->MulDataHead[1] = 0xBB;
    // Without a header, record 1 starts on whatever bytes arrive first, so Count(1, 8) opens a
    // transfer once record 0's is gone.
    def[1] = rig.Add(0x101, 1, 0, 2);
    def[1]->MulDataLen = 12;
    RunAll(cases, HeadAssemble);
}

// Lengths at the edges of MulFrameType 2, one record per case.
TEST_F(Assembly, HeaderMatchedLengths) {
    const auto head10 = Count(1, 10);
    const std::vector<Case> cases = {
        // A 10-byte header: 8 bytes checked on the first frame, all 10 once
        // the second arrives.
        {"10-byte header, second frame completes it",
         {{0, Count(1, 8), 0, 1, -1, {}}, {0, Cat(Count(9, 2), Count(50, 6)), 0, 1, 0,
                                            Cat(Count(1, 10), Count(50, 6))}}},
        {"10-byte header, second frame breaks it",
         {{0, Count(1, 8), 0, 1, -1, {}}, {0, Bytes({9, 99, 0, 0, 0, 0, 0, 0}), 0, 0, -1, {}}}},
        {"short first frame compared with zeros beyond its length",
         {{0, Count(1, 4), 0, 0, -1, {}}}},
    };
    def[0] = rig.Add(0x200, 1, 0, 2);
    // Two full frames make the 16 bytes. In the second, 9 and 10 complete the header and 50 to 55
    // are free payload; 99 in place of 10 breaks it. A first frame of 1 to 4 fails because its
    // zeros meet 5 to 8 of the header.
    def[0]->MulDataLen = 16;
    def[0]->MulDataHeadLen = 10;
    std::memcpy(def[0]->MulDataHead, head10.data(), 10);
    def[1] = rig.Add(0x201, 1, 0, 2);
    RunAll(cases, HeadAssemble);
}

TEST_F(Assembly, HeaderMatchedFirstFrameSizes) {
    const std::vector<Case> cases = {
        {"first frame of exactly MulDataLen delivers", {{0, Count(1, 6), 2, 1, 0, Count(1, 6)}}},
        // Longer than the transfer: kept open until a later frame abandons it.
        {"first frame above MulDataLen stays open",
         {{1, Count(1, 8), 2, 1, -1, {}}, {1, Count(1, 1), 2, 0, -1, {}}}},
    };
    def[0] = rig.Add(0x300, 1, 0, 2);
    // With 1 the definition expects extended frames, so type 2 is taken here, while HeaderMatched
    // refuses it with the field left alone.
    def[0]->CANFramType = 1;
    def[0]->MulDataLen = 6;
    def[1] = rig.Add(0x301, 1, 0, 2);
    def[1]->CANFramType = 1;
    // The first frame's 8 bytes already exceed 4, and delivery needs the length to be met exactly.
    // One more byte makes 9, an overrun like 8 + 5 against 12, and ends the transfer.
    def[1]->MulDataLen = 4;
    RunAll(cases, HeadAssemble);
}

// A header of 300 bytes is compared over all 300, not over 300 mod 256.
TEST_F(Assembly, HeaderLongerThan255IsComparedFully) {
    def[0] = rig.Add(0x400, 1, 0, 2);
    def[0]->MulDataHeadLen = 300;
    def[0]->MulDataLen = 304;
    // 300 mod 256 is 44, so a length cut to one byte would compare header bytes 0 to 43 and miss a
    // change at 280.
    for (int i = 0; i < 300; ++i) def[0]->MulDataHead[i] = uint8_t(i * 7 + 1);
    def[1] = rig.Add(0x401, 1, 0, 2);
    ASSERT_TRUE(rig.Prepare());
    MulFrameSession *s = rig.Session(def[0]);
    for (int broken : {-1, 280}) {
        ResetAssembly(rig.link);
        // 304 bytes are 38 full frames, so the slices below stay inside the image. The last four
        // bytes lie beyond the header.
        std::vector<uint8_t> image(def[0]->MulDataHead, def[0]->MulDataHead + 304);
        if (broken >= 0) image[size_t(broken)] ^= 0xFF;
        int lastTaken = 1;
        MulFrameSession *got = nullptr;
        for (size_t at = 0; at < image.size() && lastTaken; at += 8) {
            RecvFrame f = Frame(std::vector<uint8_t>(image.begin() + long(at), image.begin() + long(at + 8)), 0);
            lastTaken = HeadAssemble(&f, s, &got, rig.link);
            if (lastTaken == 0) {
                // The refusal must come with the frame that carries the changed byte: 280 / 8 * 8
                // is 280, the 36th frame.
                EXPECT_EQ(at, size_t(broken / 8 * 8));
            }
        }
        EXPECT_EQ(lastTaken, broken < 0 ? 1 : 0);
        EXPECT_EQ(got, broken < 0 ? s : nullptr);
    }
}

TEST_F(Assembly, HeaderMatchedLimitOf1785Bytes) {
    def[0] = rig.Add(0x500, 1, 0, 2);
    // Set above the limit so that this length cannot be what ends the transfer: 1784 + 2 is 1786,
    // past 1785 but still short of 1790.
    def[0]->MulDataLen = 1790;
    def[1] = rig.Add(0x501, 1, 0, 2);
    ASSERT_TRUE(rig.Prepare());
    MulFrameSession *s = rig.Session(def[0]);
    MulFrameSession *got = nullptr;
    RecvFrame f = Frame(Count(1, 8), 0);
    for (int i = 0; i < 223; ++i) ASSERT_EQ(HeadAssemble(&f, s, &got, rig.link), 1);  // 1784
    RecvFrame two = Frame(Count(1, 2), 0);
    EXPECT_EQ(HeadAssemble(&two, s, &got, rig.link), 0);
    EXPECT_EQ(got, nullptr);
}

std::vector<uint8_t> Seq(int n, const std::vector<uint8_t> &payload) {
    return Cat(Bytes({n}), payload);
}

// MulFrameType 1 over extended data frames; records 0 and 1 alike.
TEST_F(Assembly, SequenceNumbered) {
    const auto p7a = Count(1, 7), p7b = Count(20, 7), p6 = Count(40, 6), p3 = Count(60, 3);
    // A continuation with fewer than 7 payload bytes ends a transfer, as the 6 do after 7 + 7. A
    // full one does not, so 14 bytes wait until the next frame numbered 1 shows that they were
    // complete. That frame also opens the next transfer, and stays open even when it is short,
    // like p3.
    const std::vector<Case> cases = {
        {"20 bytes in 7 + 7 + 6", {{0, Seq(1, p7a), 2, 1, -1, {}}, {0, Seq(2, p7b), 2, 1, -1, {}},
                                   {0, Seq(3, p6), 2, 1, 0, Cat(Cat(p7a, p7b), p6)}}},
        {"14 bytes wait for the next first frame",
         {{0, Seq(1, p7a), 2, 1, -1, {}}, {0, Seq(2, p7b), 2, 1, -1, {}},
          {0, Seq(1, p3), 2, 1, 0, Cat(p7a, p7b)}, {0, Seq(2, p6), 2, 1, 0, Cat(p3, p6)}}},
        {"standard identifier", {{0, Seq(1, p3), 0, 0, -1, {}}}},
        {"one data byte", {{0, Bytes({1}), 2, 0, -1, {}}}},
        {"remote frame", {{0, Seq(1, p3), 3, 0, -1, {}}}},
        {"idle frame without sequence 1", {{0, Seq(2, p3), 2, 0, -1, {}}}},
        {"a gap in the numbers drops the transfer",
         {{0, Seq(1, p7a), 2, 1, -1, {}}, {0, Seq(2, p7b), 2, 1, -1, {}},
          {0, Seq(4, p3), 2, 0, -1, {}}, {0, Seq(4, Count(70, 2)), 2, 0, -1, {}}}},
        {"a full frame out of sequence drops the transfer",
         {{0, Seq(1, p7a), 2, 1, -1, {}}, {0, Seq(3, p7b), 2, 0, -1, {}},
          {0, Seq(1, p3), 2, 1, -1, {}}, {0, Seq(2, p6), 2, 1, 0, Cat(p3, p6)}}},
        // Full frames wait for the next first frame; when that answers a
        // later request, what came before is not delivered.
        {"a request drops what came before it",
         {{0, Seq(1, p7a), 2, 1, -1, {}}, {0, Seq(2, p7b), 2, 1, -1, {}},
          {0, Seq(1, p3), 2, 1, -1, {}, true}, {0, Seq(2, p6), 2, 1, 0, Cat(p3, p6)}}},
        {"other record while collecting",
         {{0, Seq(1, p7a), 2, 1, -1, {}}, {1, Seq(2, p7b), 2, 0, -1, {}},
          {0, Seq(2, p7b), 2, 0, -1, {}}, {1, Seq(1, p7a), 2, 1, -1, {}},
          {1, Seq(2, p3), 2, 1, 1, Cat(p7a, p3)}}},
        // The interrupted transfer goes to its own record only.
        {"first frame of another record interrupts",
         {{0, Seq(1, p7a), 2, 1, -1, {}}, {1, Seq(1, p3), 2, 1, 0, p7a},
          {1, Seq(2, p6), 2, 1, 1, Cat(p3, p6)}}},
        {"wrong kind while collecting abandons",
         {{0, Seq(1, p7a), 2, 1, -1, {}}, {0, Seq(2, p3), 0, 0, -1, {}},
          {0, Seq(3, p3), 2, 0, -1, {}}}},
    };
    // No MulDataLen is set: one record delivers 20, 14 and 9 bytes, the end being found from frame
    // lengths and numbers.
    def[0] = rig.Add(0x600, 1, 0, 1);
    def[0]->CANFramType = 1;
    def[1] = rig.Add(0x601, 1, 0, 1);
    def[1]->CANFramType = 1;
    RunAll(cases, SeqAssemble);
}

// Both records share one open transfer, so b's first frame closes a's, and the result names a
// although the call was given b. The two bytes for b are still being collected and must not show
// in its session yet.
TEST_F(Assembly, SequenceInterruptLeavesArrivingRecordAlone) {
    def[0] = rig.Add(0x700, 1, 0, 1);
    def[0]->CANFramType = 1;
    def[1] = rig.Add(0x701, 1, 0, 1);
    def[1]->CANFramType = 1;
    ASSERT_TRUE(rig.Prepare());
    MulFrameSession *a = rig.Session(def[0]), *b = rig.Session(def[1]);
    MulFrameSession *got = nullptr;
    RecvFrame f1 = Frame(Seq(1, Count(1, 7)), 2), f2 = Frame(Seq(1, Count(9, 2)), 2);
    ASSERT_EQ(SeqAssemble(&f1, a, &got, rig.link), 1);
    ASSERT_EQ(SeqAssemble(&f2, b, &got, rig.link), 1);
    EXPECT_EQ(got, a);
    EXPECT_EQ(a->RecvLen, 7);
    EXPECT_EQ(b->RecvLen, 0);
    EXPECT_EQ(b->DoneCount, 0u);
}

TEST_F(Assembly, SequenceLimitOf1785Bytes) {
    def[0] = rig.Add(0x800, 1, 0, 1);
    def[0]->CANFramType = 1;
    ASSERT_TRUE(rig.Prepare());
    MulFrameSession *s = rig.Session(def[0]);
    MulFrameSession *got = nullptr;
    for (int k = 1; k <= 255; ++k) {  // 255 full frames: 1785 bytes
        RecvFrame f = Frame(Seq(k, Count(k, 7)), 2);
        ASSERT_EQ(SeqAssemble(&f, s, &got, rig.link), 1) << k;
    }
    // 256 does not fit the number byte and becomes 0. Its 7 bytes would make 1792, above 1785.
    RecvFrame over = Frame(Seq(0, Count(1, 7)), 2);
    EXPECT_EQ(SeqAssemble(&over, s, &got, rig.link), 0);
    // A frame numbered 1 would deliver full frames that were still waiting, so the null result
    // shows that the 1785 bytes were dropped.
    RecvFrame next = Frame(Seq(1, Count(1, 2)), 2);
    EXPECT_EQ(SeqAssemble(&next, s, &got, rig.link), 1);
    EXPECT_EQ(got, nullptr);  // the abandoned bytes are never delivered
}

TEST(DeliverTransfer, StoresAndSignals) {
    CanRig rig;
    FrameDef *d = rig.Add(0x900, 1, 0, 2);
    ASSERT_TRUE(rig.Prepare());
    MulFrameSession *s = rig.Session(d);
    // Nonzero beforehand, so that the 0 checked below must come from the delivery.
    s->ReadCount = 5;
    const auto bytes = Count(3, 20);
    EXPECT_EQ(DeliverTransfer(bytes.data(), 20, s, rig.link), 1);
    EXPECT_EQ(s->RecvLen, 20);
    EXPECT_EQ(s->ReadCount, 0u);
    EXPECT_EQ(0, std::memcmp(s->Data, bytes.data(), 20));
    EXPECT_EQ(s->DoneCount, 1u);
    EXPECT_EQ(DeliverTransfer(bytes.data(), 20, nullptr, rig.link), 0);
}

}  // namespace
