// Single-frame reads: positions and byte orders, the answer wait, reads that
// fall back to a write definition.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "can/recv_table.h"
#include "os/os.h"
#include "tests/data_area/link_fixture.h"

namespace {

// Elapsed ms by the steady clock: the system tick moves in steps of up to
// 16 ms on some platforms.
struct Stopwatch {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    long long Ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }
};

const std::vector<uint8_t> kFrame = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr uint16_t kUntouched = 0xDEAD;

class ReadTest : public LinkFixture {};

struct PositionCase {
    const char *Name;
    int32_t PartType, ByteOrder, DataStart, DataByteLen;
    uint32_t Offset;  // Address - MatchStart
    int32_t N;
    int Result;
    std::vector<uint16_t> Words;  // expected, kUntouched where nothing is written
};

TEST_F(ReadTest, PositionsAndByteOrdersOfAReceivedFrame) {
    FrameDef *def = AddDef(0x201, 0x181);
    def->Slave = 1;  // the device sends unasked
    StartLink();
    device_.Send(0x181, kFrame);
    ASSERT_TRUE(WaitFresh(0x181, 1));

    const PositionCase cases[] = {
        {"high byte first", 'W', 1, 3, 8, 0, 1, 1, {0x3344}},
        {"low byte first", 'W', 0, 3, 8, 0, 1, 1, {0x4433}},
        {"one byte per unit", 'W', 4, 3, 8, 0, 1, 1, {0x0033}},
        {"last byte alone", 'W', 1, 8, 8, 0, 1, 1, {0x0088}},
        {"beyond byte 8 reads 0", 'W', 1, 7, 8, 0, 2, 1, {0x7788, 0x0000}},
        {"offset counts two bytes a word", 'W', 1, 1, 8, 1, 1, 1, {0x3344}},
        {"double word, one word", 'W', 2, 3, 8, 0, 1, 1, {0x5566}},
        {"double word, pair", 'W', 2, 1, 8, 0, 2, 1, {0x3344, 0x1122}},
        {"memory image", 'W', 3, 1, 8, 0, 1, 1, {0x2211}},
        {"B part of two bytes a word", 'B', 0, 1, 2, 0, 2, 1, {0x2211, 0x4433}},
        {"start beyond the frame", 'W', 1, 9, 8, 0, 1, 0, {kUntouched}},
        {"more than 8 bytes", 'W', 1, 1, 8, 0, 5, 0, {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}},
        {"no data length: untouched, 1", 'W', 1, 3, 0, 0, 1, 1, {kUntouched}},
        {"no data part: zeros, 1", 'W', 1, 0, 8, 0, 2, 1, {0, 0}},
    };
    for (const PositionCase &c : cases) {
        SCOPED_TRACE(c.Name);
        def->PartInfo.PartType = c.PartType;
        def->PartInfo.ByteOrder = c.ByteOrder;
        def->PartInfo.DataStart = c.DataStart;
        def->PartInfo.DataByteLen = c.DataByteLen;
        std::vector<uint16_t> words(c.Words.size() + 1, kUntouched);
        DataStep step = Step('W', 100 + c.Offset, 100);
        EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, words.data(), c.N), c.Result);
        EXPECT_EQ(std::vector<uint16_t>(words.begin(), words.end() - 1), c.Words);
        EXPECT_EQ(words.back(), kUntouched) << "a word beyond the count was written";
    }
    EXPECT_EQ(device_.FrameCount(), 0u) << "a slave definition is never asked";
}

TEST_F(ReadTest, RequestResponseWaitsForAnAnswerStoredAfterTheSend) {
    FrameDef *def = AddDef(0x601, 0x581);
    def->bTime = 1;
    def->TransType = 1;
    def->outTIME = 100;
    StartLink();
    uint16_t w = 0;
    DataStep step = Step('W', 0, 0);

    // Never answered: no entry at all.
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 0);
    ASSERT_TRUE(device_.WaitFrames(1));
    EXPECT_EQ(device_.Frames()[0].Msg.Id, 0x601u);

    // Answered 30 ms after the request.
    device_.Answer(0x601, kFrame, 0x581, 30);
    Stopwatch answered;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 1);
    EXPECT_EQ(w, 0x1122);
    EXPECT_GE(answered.Ms(), 25);
    EXPECT_NE(GetRecvStoreTick(0x581, link_), 0u);

    // The device falls silent: the stale answer does not count, and the wait
    // in vain clears its StoreTick.
    device_.Silence();
    w = 0;
    Stopwatch silent;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 0);
    EXPECT_GE(silent.Ms(), 80);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(GetRecvStoreTick(0x581, link_), 0u);

    // An answer later than outTIME is too late.
    device_.Answer(0x601, kFrame, 0x581, 60);
    def->outTIME = 20;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 0);

    // outTIME 0 (and negative) can never be met, however fast the device.
    device_.Silence();
    device_.Answer(0x601, kFrame, 0x581);
    for (int32_t out : {0, -5}) {
        def->outTIME = out;
        EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 0) << out;
    }

    // Without bTime 1 nothing waits: the newest stored answer is taken.
    def->bTime = 0;
    OsSleep(30);
    w = 0;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 1);
    EXPECT_EQ(w, 0x1122);
}

// An answer that arrives just before the request goes out, within the same
// tick, belongs to an earlier request: the read waits for its own answer or
// times out. Each attempt stores an unasked answer and reads at once; it is
// counted when the request reached the device in the tick of that store, so
// the tick alone could not tell the two apart.
TEST_F(ReadTest, AnAnswerStoredJustBeforeTheSendDoesNotCount) {
    FrameDef *def = AddDef(0x606, 0x586);
    def->bTime = 1;
    def->TransType = 1;
    def->outTIME = 40;
    StartLink();
    DataStep step = Step('W', 0, 0);
    struct Case {
        const char *Name;
        bool Answers;  // the device answers the request 10 ms after it
        int Result;
        uint16_t Word;
    } cases[] = {
        {"silent device: time-out", false, 0, 0},
        {"answering device: its own answer", true, 1, 0xAA55},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        device_.Silence();
        if (c.Answers) device_.Answer(0x606, {0xAA, 0x55, 0, 0, 0, 0, 0, 0}, 0x586, 10);
        int sameTick = 0;
        for (uint8_t attempt = 1; attempt <= 200 && sameTick < 5; attempt++) {
            device_.ClearFrames();
            device_.Send(0x586, {0x10, attempt, 0, 0, 0, 0, 0, 0});
            uint8_t data[8] = {};
            Stopwatch arrival;
            while (!GetRecvData(0x586, data, link_) || data[1] != attempt)
                ASSERT_LT(arrival.Ms(), 2000) << "the unasked answer was never stored";
            const uint32_t stored = GetRecvStoreTick(0x586, link_);
            uint16_t w = 0;
            Stopwatch read;
            const int result = ReadDataArea(link_, &state_, def, &step, &w, 1);
            const long long ms = read.Ms();
            ASSERT_TRUE(device_.WaitFrames(1));
            if (device_.Frames()[0].Tick != stored) continue;
            sameTick++;
            EXPECT_EQ(result, c.Result) << "attempt " << int(attempt);
            EXPECT_EQ(w, c.Word) << "attempt " << int(attempt);
            EXPECT_GE(ms, 5) << "attempt " << int(attempt) << " did not wait";
        }
        EXPECT_GT(sameTick, 0) << "no request went out in the tick of the earlier answer";
    }
}

// Two readers of one answer identifier: the short one sends second and the
// device answers it at its deadline (14 ms after the request, so stored in
// about the 15th ms), so the short read mostly misses while the long one,
// sent first, gets that answer. Whichever thread wakes first, the short
// reader's time-out must not take the long reader's answer.
TEST_F(ReadTest, AShortReadersTimeOutLeavesTheLongReadersAnswer) {
    FrameDef *longer = AddDef(0x612, 0x592);
    longer->bTime = 1;
    longer->TransType = 1;
    longer->outTIME = 1000;
    FrameDef *shorter = AddDef(0x611, 0x592);
    shorter->bTime = 1;
    shorter->TransType = 1;
    shorter->outTIME = 15;
    StartLink();
    device_.Answer(0x611, kFrame, 0x592, 14);
    DataStep step = Step('W', 0, 0);
    int failed = 0;
    for (int round = 0; round < 80; round++) {
        device_.ClearFrames();
        uint16_t w = 0;
        int result = -1;
        std::thread reader([&] { result = ReadDataArea(link_, &state_, longer, &step, &w, 1); });
        ASSERT_TRUE(device_.WaitFrames(1));  // the long reader's request is out
        uint16_t s = 0;
        ReadDataArea(link_, &state_, shorter, &step, &s, 1);
        reader.join();
        if (result != 1 || w != 0x1122) failed++;
    }
    EXPECT_EQ(failed, 0) << "rounds in which the long reader lost its answer";
}

// outTIME -1 (all bits set) waits for the answer without limit: an answer
// 300 ms after the request still counts, for single- and multi-frame reads,
// and a stop ends such a wait. The stop leaves the link closed for good, so
// the fixture's check that the link was still open is left out here.
class UnlimitedWaitTest : public LinkFixture {
protected:
    void TearDown() override {
        device_.Stop();
        BusLinkStop(&bus_);
    }
};

TEST_F(UnlimitedWaitTest, OutTimeMinusOneWaitsUntilTheAnswerOrTheStop) {
    FrameDef *single = AddDef(0x621, 0x5A1);
    single->bTime = 1;
    single->TransType = 1;
    single->outTIME = -1;
    FrameDef *multi = AddTransferDef(0x622, 0x5A2, 2, 12);
    multi->outTIME = -1;
    StartLink();
    device_.Answer(0x621, kFrame, 0x5A1, 300);
    device_.Answer(0x622, {}, 0, 300, [this] {
        device_.Send(0x5A2, {1, 2, 3, 4, 5, 6, 7, 8});
        device_.Send(0x5A2, {9, 10, 11, 12});
    });
    DataStep step = Step('W', 0, 0);
    uint16_t w[6] = {};
    Stopwatch late;
    EXPECT_EQ(ReadDataArea(link_, &state_, single, &step, w, 1), 1);
    EXPECT_GE(late.Ms(), 290);
    EXPECT_EQ(w[0], 0x1122);
    Stopwatch lateTransfer;
    EXPECT_EQ(ReadDataArea(link_, &state_, multi, &step, w, 6), 1);
    EXPECT_GE(lateTransfer.Ms(), 290);
    EXPECT_EQ(w[5], 0x0B0C);

    device_.Silence();
    std::atomic<int> results[2] = {-1, -1};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; i++)
        readers.emplace_back([&, i] {
            uint16_t r = 0;
            results[i] = ReadDataArea(link_, &state_, i ? multi : single, &step, &r, 1);
        });
    OsSleep(100);
    for (int i = 0; i < 2; i++) EXPECT_EQ(results[i].load(), -1) << i << ": an unlimited wait ended on its own";
    CanLinkStop(link_);
    for (std::thread &t : readers) t.join();
    for (int i = 0; i < 2; i++) EXPECT_EQ(results[i].load(), 0) << i;
}

TEST_F(ReadTest, ImmediateAnswersAlwaysCount) {
    FrameDef *def = AddDef(0x602, 0x582);
    def->bTime = 1;
    def->TransType = 2;
    def->outTIME = 200;
    StartLink();
    device_.Answer(0x602, kFrame, 0x582);
    DataStep step = Step('W', 0, 0);
    for (int i = 0; i < 200; i++) {
        uint16_t w = 0;
        ASSERT_EQ(ReadDataArea(link_, &state_, def, &step, &w, 1), 1) << "read " << i;
        ASSERT_EQ(w, 0x1122);
    }
}

TEST_F(ReadTest, TransType0WithNothingReceivedReadsZeros) {
    FrameDef *def = AddDef(0x603, 0x583);
    def->bTime = 1;
    StartLink();
    uint16_t w[2] = {7, 7};
    DataStep step = Step('W', 0, 0);
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, w, 2), 1);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_TRUE(device_.WaitFrames(1)) << "the request frame still goes out";

    def->TransType = 1;
    def->bTime = 0;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, w, 1), 0) << "an expected answer never came";
}

TEST_F(ReadTest, FallbackToAWriteDefinitionReadsItsTemplate) {
    FrameDef *def = AddDef(0x604, 0x584);
    def->PartInfo.OperType = 1;
    const uint8_t tpl[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0, 0, 0, 0};
    std::memcpy(def->Data, tpl, 8);
    StartLink();
    DataStep step = Step('W', 0, 0, 1);
    uint16_t w[2] = {};
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &step, w, 2), 1);
    EXPECT_EQ(w[0], 0xA1A2);
    EXPECT_EQ(w[1], 0xA3A4);
    OsSleep(20);
    EXPECT_EQ(device_.FrameCount(), 0u) << "a fallback read sends nothing";
}

TEST_F(ReadTest, FallbackWithAcknowledgementNeedsAFreshMatchingAnswer) {
    FrameDef *def = AddDef(0x605, 0x585);
    def->PartInfo.OperType = 1;
    def->TransType = 1;
    const uint8_t ack[8] = {0x60, 0, 0x20, 0, 0, 0, 0, 0};
    std::memcpy(def->ACKData, ack, 8);
    def->PartInfo.DataStart = 5;
    def->PartInfo.DataByteLen = 2;
    StartLink();
    const std::vector<uint8_t> ackFrame(ack, ack + 8);
    device_.Answer(0x605, ackFrame, 0x585);

    DataStep readStep = Step('W', 0, 0, 1);
    DataStep writeStep = Step('W', 0, 0);
    uint16_t w = 0;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &readStep, &w, 1), 0) << "nothing acknowledged yet";

    // A write whose acknowledgement comes straight back.
    uint16_t value = 0xBEEF;
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &writeStep, &value, 1), 1);
    ASSERT_TRUE(WaitFresh(0x585, 1));
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &readStep, &w, 1), 1);
    EXPECT_EQ(w, 0xBEEF);

    // A write the device has not acknowledged yet: the answer is used up.
    device_.Silence();
    value = 0x1234;
    EXPECT_EQ(WriteDataArea(link_, &state_, def, &writeStep, &value, 1), 1);
    EXPECT_EQ(IsRecvFresh(0x585, link_), 0);
    w = 0;
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &readStep, &w, 1), 0);

    // A fresh answer that is not the acknowledgement: 0, decoded from it.
    device_.Send(0x585, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(WaitFresh(0x585, 1));
    EXPECT_EQ(ReadDataArea(link_, &state_, def, &readStep, &w, 1), 0);
    EXPECT_EQ(w, 0x0506);
}

}  // namespace
