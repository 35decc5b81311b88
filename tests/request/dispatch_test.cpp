// The request callback's checks and area codes, the step arithmetic, and the
// two data-area loops with their lamp updates.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_peer.h"
#include "can/link_state.h"
#include "request_fixture.h"

namespace {

// ---- checks and codes -------------------------------------------------------

struct Probe {
    // Dir is 0 for a read and 1 for a write.
    const char *Addr;
    int32_t Dir;
};

// Requests that must change nothing: the host's words and the stores stay.
void ExpectUntouched(RequestFixture &f, uint64_t addr, int32_t dir, int32_t count, int32_t want,
                     const char *what) {
    // The stores are seeded with values that differ from the host's words and from zero, so a copy
    // in either direction or a reset would show.
    uint16_t words[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    f.ctrl[0] = 1;
    f.lamp[0] = 1;
    f.state.CtrlBit = 9;
    f.state.CsByte[0] = 0x55;
    EXPECT_EQ(f.Request(addr, dir, words, count), want) << what;
    EXPECT_EQ(words[0], 0x1111) << what;
    EXPECT_EQ(words[1], 0x2222) << what;
    EXPECT_EQ(f.ctrl[0].load(), 1) << what;
    EXPECT_EQ(f.lamp[0].load(), 1) << what;
    EXPECT_EQ(f.state.CtrlBit.load(), 9u) << what;
    EXPECT_EQ(f.state.CsByte[0], 0x55) << what;
}

const Probe EVERY_AREA[] = {
    {"CDATA:W0", 0}, {"CDATA:W0", 1}, {"CTRL:X0", 0}, {"CTRL:X0", 1},   {"CTRLB:X0", 0},
    {"CTRLB:X0", 1}, {"CSBYTE:W0", 0}, {"CSBYTE:W0", 1}, {"LAMP:X0", 0}, {"LAMP:X0", 1},
};

// The answer is 1 although nothing is done, and it doesn't depend on the area or the direction.
TEST(HandleRequest, CountZeroOrNegativeAnswersOneForEveryArea) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.Prepare();
    for (const Probe &p : EVERY_AREA) {
        ExpectUntouched(f, Hmi(p.Addr), p.Dir, 0, 1, p.Addr);
        ExpectUntouched(f, Hmi(p.Addr), p.Dir, -3, 1, p.Addr);
    }
}

TEST(HandleRequest, DirectionOtherThanReadOrWriteAnswersOne) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.Prepare();
    for (const Probe &p : EVERY_AREA) {
        ExpectUntouched(f, Hmi(p.Addr), 2, 1, 1, p.Addr);
        ExpectUntouched(f, Hmi(p.Addr), -1, 1, 1, p.Addr);
    }
}

TEST(HandleRequest, UnservedAreaCodesAnswerOne) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.Prepare();
    // M converts to a well-formed address with area code 77, so the answer 1 comes from the
    // unserved area and not from the check for an invalid address, which answers 0.
    ExpectUntouched(f, Hmi("M:W0"), 0, 2, 1, "M read");
    ExpectUntouched(f, Hmi("M:X0"), 1, 2, 1, "M write");
    EXPECT_EQ(Hmi("M:W0") >> 16 & 0xFF, 77u);
}

TEST(HandleRequest, InvalidAddressOrMissingBufferAnswersZero) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.Prepare();
    ExpectUntouched(f, HMI_ADDRESS_INVALID, 0, 1, 0, "invalid read");
    // A valid address with count 0 answers 1, so the 0 here shows that the address check decides
    // before the count does.
    ExpectUntouched(f, HMI_ADDRESS_INVALID, 1, 0, 0, "invalid, count 0");
    EXPECT_EQ(f.Request("CTRL:X0", 0, nullptr, 1), 0);
    uint16_t w = 0;
    EXPECT_EQ(HandleRequest(nullptr, &f.state, 0, 0, 0, &w, 1, 0), 0);
    EXPECT_EQ(HandleRequest(f.link, nullptr, 0, 0, 0, &w, 1, 0), 0);
}

// A link that does not serve (never started, its adapter failed to open,
// stopping, or without definitions) tells the host so: 0, and nothing of
// the host's words or the driver's stores changes.
TEST(HandleRequest, ALinkThatDoesNotServeAnswersZeroForEveryArea) {
    // Bring puts a prepared but unstarted link into the wanted state. Its lambdas capture nothing,
    // which lets them convert to a plain function pointer, and a failed ASSERT inside one leaves
    // only that lambda.
    struct Case {
        const char *What;
        void (*Bring)(RequestFixture &f);
    } cases[] = {
        {"not started", [](RequestFixture &) {}},
        {"adapter failed to open", [](RequestFixture &f) {
             AdapterFailNext(1);
             ASSERT_EQ(CanLinkStart(f.link), 1);
             // The start itself succeeds and the open fails afterwards, so the test waits for the
             // thread's end before it probes. The forced failure is then cleared so that it can't
             // reach a later open.
             ASSERT_EQ(OsWaitEvent(&f.link->ThreadEnd, 5000), 1);
             AdapterFailNext(0);
         }},
        {"stopping", [](RequestFixture &f) { CanLinkStop(f.link); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        RequestFixture f;
        f.Add({"CDATA:W0", 0, 8});
        f.PrepareNotServing();
        c.Bring(f);
        for (const Probe &p : EVERY_AREA) ExpectUntouched(f, Hmi(p.Addr), p.Dir, 2, 0, p.Addr);
    }
    // This link goes through the ordinary Prepare; having no definitions is enough to keep it from
    // serving.
    RequestFixture none;
    none.Prepare();
    for (const Probe &p : EVERY_AREA) ExpectUntouched(none, Hmi(p.Addr), p.Dir, 2, 0, p.Addr);
}

// A request that comes while the adapter is being opened waits for the
// open: it is served once the link opens, answers 0 once the open failed,
// and answers 0 after the wait's bound when the open never ends.
TEST(HandleRequest, ARequestDuringTheOpenWaitsForIt) {
    struct Case {
        const char *What;
        int32_t Then;  // the state the open ends in; LINK_OPENING: never ends
        int32_t Want;
        uint16_t Word;  // the CTRL bit read back, 0x1111 when untouched
    } cases[] = {
        {"opens", LINK_OPEN, 1, 1},
        {"fails", LINK_FAILED, 0, 0x1111},
        {"never ends", LINK_OPENING, 0, 0x1111},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        RequestFixture f;
        f.Add({"CDATA:W0", 0, 8});
        f.PrepareNotServing();
        f.state.CtrlBit = 1;
        // The state is moved by hand and no adapter is opened, so the test alone decides when and
        // how the open ends.
        ASSERT_EQ(ChangeLinkState(f.link, LINK_CREATED, LINK_OPENING), 1);
        // -1 is neither of the expected answers, so it marks a request that has not returned yet.
        std::atomic<int32_t> result{-1};
        uint16_t w = 0x1111;
        const auto t0 = std::chrono::steady_clock::now();
        std::thread request([&] { result = f.Request("CTRL:X0", 0, &w, 1); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(result.load(), -1) << "still waiting for the open";
        if (c.Then != LINK_OPENING) ChangeLinkState(f.link, LINK_OPENING, c.Then);
        // The request thread may write w, which is not atomic, so w is read only after the join.
        request.join();
        EXPECT_EQ(result.load(), c.Want);
        EXPECT_EQ(w, c.Word);
        if (c.Then == LINK_OPENING) {
            EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2500))
                << "waited for the bound of a few seconds";
        }
    }
}

// A read refused by a link that does not serve lights its definition's lamp
// as any failed read does, without the pauses of uncovered addresses (with
// pauses skipped, each would move the tick); a refused write leaves its lamp
// alone.
TEST(HandleRequest, LampsFollowRefusedRequests) {
    // Lamp 4 belongs to the read definition and lamp 5 to the write definition, so each refusal
    // can be seen on its own.
    RequestFixture f;
    FrameDef *read = f.Add({"CDATA:W0", 0, 2});
    FrameDef *write = f.Add({"CDATA:W10", 1, 2});
    read->OpLampBitType = write->OpLampBitType = 1;
    read->OpLampBitNo = 4;
    write->OpLampBitNo = 5;
    f.PrepareNotServing();
    ASSERT_EQ(ChangeLinkState(f.link, LINK_CREATED, LINK_FAILED), 1);
    uint16_t w = 0x1111;
    EXPECT_EQ(f.Request("CDATA:W0", 0, &w, 1), 0);
    EXPECT_EQ(w, 0x1111);
    EXPECT_EQ(f.lamp[4].load(), 1);
    EXPECT_EQ(f.Request("CDATA:W10", 1, &w, 1), 0);
    EXPECT_EQ(f.lamp[5].load(), 0);
    // Cleared first, so that the second refused read has to raise it again.
    f.lamp[4] = 0;
    // Each definition covers one word, so at least 18 of the 20 words belong to neither. Even a
    // single pause would reach the limit checked below.
    uint16_t words[20] = {};
    OsTestSkipPauses(1);
    const uint32_t t0 = OsTickCount();
    EXPECT_EQ(f.Request("CDATA:W0", 0, words, 20), 0);
    // Unsigned subtraction gives the right distance even when the tick counter wraps between the
    // two readings.
    const uint32_t paused = OsTickCount() - t0;
    OsTestSkipPauses(0);
    EXPECT_LT(paused, UNCOVERED_READ_PAUSE_MS) << "a refused read paused for its uncovered addresses";
    EXPECT_EQ(f.lamp[4].load(), 1);
}

// ---- step arithmetic ----------------------------------------------------------

TEST(StepUnits, UnitsLeftInThePartOrStillToDo) {
    // The result is the smaller of Remaining and the units left in the part. Length counts bytes,
    // or bits for type X, and a partial unit counts as a whole one: 7 bytes make 4 words, less the
    // 1 before W1, leaves 3. With ByteOrder 4 each byte is a unit, so the same part leaves 7 - 1 =
    // 6. For B2 two bytes are left, but only 1 is still to do.
    struct Case {
        const char *Addr;
        uint32_t MatchStart;
        int32_t Length, Remaining, ByteOrder, Want;
    };
    const Case cases[] = {
        {"CDATA:W0", 0, 8, 4, 0, 4},      // 4 words at the start of 8 bytes
        {"CDATA:W1", 0, 8, 4, 0, 3},      // one word later
        {"CDATA:W1", 0, 7, 9, 0, 3},      // odd byte count rounds up
        {"CDATA:W1", 0, 7, 9, 4, 6},      // one unit per byte
        {"CDATA:X0.5", 0, 8, 10, 0, 3},   // 10 bits from bit 5 of 8
        {"CDATA:B2", 0, 4, 1, 0, 1},
        {"CDATA:D3", 3, 1, 5, 0, 1},
    };
    for (const Case &c : cases) {
        DataStep s = StepAt(c.Addr);
        EXPECT_EQ(StepUnits(&s, c.MatchStart, c.Length, c.Remaining, c.ByteOrder), c.Want) << c.Addr;
    }
}

// ---- the data-area loops ----------------------------------------------------------

struct StepCall {
    // The step's fields are copied at the time of the call, because the loop hands over a pointer
    // to a step that it may change later.
    FrameDef *Def;
    uint32_t Address;
    int32_t Offset;  // first word of the step in the request's buffer
    int32_t N;
    int32_t MatchOther;
};

std::vector<StepCall> g_calls;
// Start of the current request's buffer; RecordingStep subtracts it to turn the pointer it gets
// into a word offset.
uint16_t *g_base = nullptr;
// Indexed by the definition's No, which starts at 0 and follows the order of the Add calls. A test
// here can therefore use at most eight definitions.
int g_results[8] = {1, 1, 1, 1, 1, 1, 1, 1};  // answer by definition number

// Stands in for the real read or write step. It marks each word with 0xA000 plus the definition's
// number, which can't be mistaken for the initial values 0 to 15, so a test can see who filled a
// word and which words were skipped. It marks them even when its answer is 0.
int RecordingStep(CanLink *, RequestState *, FrameDef *def, DataStep *step, uint16_t *words, int32_t n) {
    g_calls.push_back({def, step->Address, static_cast<int32_t>(words - g_base), n, step->MatchOther});
    for (int32_t i = 0; i < n; ++i) words[i] = static_cast<uint16_t>(0xA000 + def->No);
    return g_results[def->No];
}

class DataLoop : public ::testing::Test {
protected:
    RequestFixture f;
    uint16_t words[16];
    // Also called in the middle of a test to reset the record, answers and buffer; the definitions
    // in f stay.
    void SetUp() override {
        g_calls.clear();
        for (int &r : g_results) r = 1;
        for (int i = 0; i < 16; ++i) words[i] = static_cast<uint16_t>(i);
        g_base = words;
    }
    FrameDef *AddLamp(const PartFields &s, int lampNo) {
        FrameDef *d = f.Add(s);
        d->OpLampBitNo = lampNo;
        d->OpLampBitType = 1;
        return d;
    }
    // Each call starts from a fresh step, so nothing carries over from an earlier request except
    // the fixture's own state.
    int32_t Read(const char *addr, int32_t count) {
        DataStep work = StepAt(addr);
        return ReadDataLoop(f.link, &f.state, &work, words, count, RecordingStep);
    }
    int32_t Write(const char *addr, int32_t count) {
        DataStep work = StepAt(addr);
        return WriteDataLoop(f.link, &f.state, &work, words, count, RecordingStep);
    }
};

TEST_F(DataLoop, ReadStepsFollowTheParts) {
    f.Add({"CDATA:W0", 0, 8});
    f.Add({"CDATA:X0.0", 0, 8});
    f.Add({"CDATA:X0.8", 0, 16});
    f.Prepare();
    EXPECT_EQ(Read("CDATA:W0", 4), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].N, 4);

    g_calls.clear();
    // For bit parts the length is in bits. Bits 5 to 7 come from the first 8-bit part, 3 units;
    // the other 7 start at bit 8 in the next part and land at word 3 of the buffer.
    EXPECT_EQ(Read("CDATA:X0.5", 10), 1);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].Def, f.defs[1]);
    EXPECT_EQ(g_calls[0].N, 3);
    EXPECT_EQ(g_calls[1].Def, f.defs[2]);
    EXPECT_EQ(g_calls[1].Address, 8u);
    EXPECT_EQ(g_calls[1].Offset, 3);
    EXPECT_EQ(g_calls[1].N, 7);
}

TEST_F(DataLoop, ReadSkipsUncoveredWordsWithAPauseAndKeepsTheirValues) {
    f.Add({"CDATA:W0", 0, 8});
    f.Add({"CDATA:W11", 0, 2});
    f.Prepare();
    // An uncovered word at the end doesn't turn the answer of the covered step into a failure.
    EXPECT_EQ(Read("CDATA:W1", 4), 1);  // 3 words, then a lookup for W4 that finds nothing
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].N, 3);
    EXPECT_EQ(words[3], 3);

    SetUp();
    // W10 and W12 have no definition and W11 belongs to definition 1. Making that one fail shows
    // that its answer is the one returned, and the two uncovered words on either side account for
    // the elapsed time.
    g_results[1] = 0;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Read("CDATA:W10", 3), 0) << "the answer is the covered middle step's";
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 55);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].Offset, 1);
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0xA001);
    EXPECT_EQ(words[2], 2);
}

// The two runs swap which step fails: fail then success answers 1, success then fail answers 0. A
// caller can't tell from a 1 that the earlier words were read.
TEST_F(DataLoop, ReadAnswersTheLastCoveredStep) {
    f.Add({"CDATA:W0", 0, 2});
    f.Add({"CDATA:W1", 0, 2});
    f.Prepare();
    g_results[0] = 0;
    EXPECT_EQ(Read("CDATA:W0", 2), 1) << "a failed step does not end the loop";
    EXPECT_EQ(g_calls.size(), 2u);
    g_calls.clear();
    g_results[0] = 1;
    g_results[1] = 0;
    EXPECT_EQ(Read("CDATA:W0", 2), 0);
}

TEST_F(DataLoop, WriteStopsAtTheFirstUncoveredAddress) {
    f.Add({"CDATA:W0", 1, 2});
    f.Add({"CDATA:W1", 1, 2});
    f.Prepare();
    // W2 has no definition. The steps for W0 and W1 have already run by then, so an answer of 0
    // doesn't mean that nothing was written.
    EXPECT_EQ(Write("CDATA:W0", 3), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].Def, f.defs[1]);
    EXPECT_EQ(g_calls[1].Offset, 1);

    g_calls.clear();
    g_results[0] = 0;
    EXPECT_EQ(Write("CDATA:W0", 2), 0);
    EXPECT_EQ(g_calls.size(), 1u) << "a failing step ends the request";
}

// The data length is 0, so the size arithmetic would leave no units; the step must still be called
// once, with one unit.
TEST_F(DataLoop, WriteOfARemoteDefinitionWithoutDataIsOneUnit) {
    f.Add({"CDATA:W20", 1, 0, 0, 1});
    f.Prepare();
    EXPECT_EQ(Write("CDATA:W20", 1), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].N, 1);
    EXPECT_EQ(g_calls[0].MatchOther, 0);
}

// No write definition covers W0, so the lookup falls back to the read definition and says so with
// MatchOther 1. A match in the request's own direction has 0, as in the test above.
TEST_F(DataLoop, WriteToAReadDefinitionIsTheFallback) {
    f.Add({"CDATA:W0", 0, 8});
    f.Prepare();
    EXPECT_EQ(Write("CDATA:W0", 4), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].MatchOther, 1);
}

// A read definition (0) and a write definition (1) share lamp 5. The order matters, since each
// check relies on the lamp state left by the step before it: the failed write can only be seen to
// leave the lamp alone while it is lit.
TEST_F(DataLoop, LampsFollowTheSteps) {
    AddLamp({"CDATA:W0", 0, 2}, 5);
    AddLamp({"CDATA:W0", 1, 2}, 5);
    f.Prepare();
    g_results[0] = 0;
    Read("CDATA:W0", 1);
    EXPECT_EQ(f.lamp[5].load(), 1) << "a failed read raises the lamp";
    g_results[1] = 0;
    Write("CDATA:W0", 1);
    EXPECT_EQ(f.lamp[5].load(), 1) << "a failing write leaves it";
    g_results[1] = 1;
    Write("CDATA:W0", 1);
    EXPECT_EQ(f.lamp[5].load(), 0) << "a successful write lowers it";
    // The lamp is raised again first; otherwise the successful read would have nothing to lower.
    g_results[0] = 0;
    Read("CDATA:W0", 1);
    g_results[0] = 1;
    Read("CDATA:W0", 1);
    EXPECT_EQ(f.lamp[5].load(), 0) << "a successful read lowers it";
}

TEST_F(DataLoop, ReadLeavesLampsOfSlaveAndHeldBackDefinitions) {
    FrameDef *slave = AddLamp({"CDATA:W0", 0, 2}, 1);
    slave->Slave = 1;
    FrameDef *gated = AddLamp({"CDATA:W1", 0, 2}, 2);
    gated->OpCtrlBitType = 1;
    // The control table has 256 cells and the number wraps: 300 - 256 = 44.
    gated->OpCtrlBitNo = 300;  // control byte 44
    f.Prepare();
    // Both steps fail, so a lit lamp would be expected from either if the slave flag and the
    // control byte did not hold it back.
    g_results[0] = g_results[1] = 0;
    Read("CDATA:W0", 2);
    EXPECT_EQ(f.lamp[1].load(), 0);
    EXPECT_EQ(f.lamp[2].load(), 0) << "its control byte was 0 before the step";
    // With the control byte set, the same failed read now raises lamp 2, so it was the byte that
    // held it back before.
    f.ctrl[44] = 1;
    Read("CDATA:W1", 1);
    EXPECT_EQ(f.lamp[2].load(), 1);
}

}  // namespace
