/*
 * Checks the simulator in two halves: the text rules are parsed and inspected directly, then an
 * engine built from such rules runs against an in-memory bus port. In the engine tests, frames put
 * in the port's incoming queue are the requests; each call of Step lets the engine take in traffic
 * and send what is due, and the port records what was sent. Expected and actual frames are mostly
 * compared as text. Real time passes in the periodic tests, so they ask for minimum counts or wait
 * for a condition rather than for exact moments.
 */
#include <gtest/gtest.h>

#include "tests/hmihost/frames.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "tools/hmihost/sim/sim_engine.h"
#include "tools/hmihost/sim/sim_rules.h"

using namespace hmihost;

namespace {

// A bus node whose incoming frames the test queues and whose sends it reads.
class FakePort : public BusPort {
public:
    // Filled by the tests after the engine has been built on the port, and consumed from the
    // front, so requests arrive in the order they are listed.
    std::deque<CanFrame> in;
    // Only ever grows: a test that wants the frames of one phase has to remember the size at which
    // that phase began.
    std::vector<CanFrame> out;
    bool Send(const CanFrame &f) override {
        out.push_back(f);
        return true;
    }
    // With nothing queued it sleeps the full waitMs before returning false, which keeps a loop
    // over Step from spinning. With a frame queued it returns at once, whatever waitMs is.
    bool Recv(CanFrame &f, unsigned waitMs) override {
        if (in.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            return false;
        }
        f = in.front();
        in.pop_front();
        return true;
    }
};

// Keeps the order of the frames, so comparing two results also checks the order of sending, and a
// failed comparison prints readable frames.
std::vector<std::string> Texts(const std::vector<CanFrame> &fs) {
    std::vector<std::string> t;
    for (const CanFrame &f : fs) t.push_back(FormatFrame(f));
    return t;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. A failed parse
// therefore still returns s to the caller, which should check the number of rules before indexing
// them.
SimFile Parse(const char *text) {
    SimFile s;
    std::string err;
    EXPECT_TRUE(ParseSimText(text, s, err)) << err;
    return s;
}

}  // namespace

TEST(SimRules, ReadsEveryKindOfRule) {
    SimFile s = Parse(
        "# a device\n"
        "on 601#40.. reply 581#43$1 581#00   # two frames\n"
        "delay 5\n"
        "on 602#R reply-multi seq 00000582#0102030405060708090A\n"
        "on 603#.. silent\n"
        "on 604# reply 584#01 delay 0\n"
        "every 100 send 185#0001 186#R\n"
        "on 605#40.......... abort 585 0602000A\n"
        "on 000#0205 stop 185 186\n"
        "on 000#0105 start 00000187\n"
        "every 50 send 00000187#01 paused\n");
    // Eleven lines give nine rules, since the comment line and the delay line add none. The check
    // is an ASSERT because the lines below index up to rules[8].
    ASSERT_EQ(s.rules.size(), 9u);
    EXPECT_EQ(s.rules[0].kind, SimRule::Reply);
    EXPECT_EQ(s.rules[0].sends.size(), 2u);
    // The "delay 5" line comes after this rule, and a default delay applies only to rules below
    // it.
    EXPECT_EQ(s.rules[0].delayMs, 0u);
    EXPECT_EQ(s.rules[0].line, 2);
    EXPECT_EQ(s.rules[1].kind, SimRule::ReplyMulti);
    EXPECT_TRUE(s.rules[1].seq);
    EXPECT_EQ(s.rules[1].delayMs, 5u);  // the default from the delay line
    EXPECT_EQ(s.rules[2].kind, SimRule::Silent);
    EXPECT_EQ(s.rules[3].delayMs, 0u);  // its own delay wins
    EXPECT_EQ(s.rules[4].kind, SimRule::Every);
    EXPECT_EQ(s.rules[4].periodMs, 100u);
    EXPECT_FALSE(s.rules[4].paused);
    EXPECT_EQ(s.rules[5].kind, SimRule::Abort);
    EXPECT_EQ(s.rules[5].abortCode, 0x0602000Au);
    EXPECT_EQ(s.rules[5].delayMs, 5u);
    EXPECT_EQ(s.rules[6].kind, SimRule::Stop);
    ASSERT_EQ(s.rules[6].sends.size(), 2u);
    EXPECT_EQ(s.rules[6].sends[1].id, 0x186u);
    EXPECT_EQ(s.rules[6].delayMs, 0u);  // acts at once, whatever the default delay
    EXPECT_EQ(s.rules[7].kind, SimRule::Start);
    // Eight hex digits mark an extended identifier, even where the value would fit in three.
    EXPECT_TRUE(s.rules[7].sends[0].ext);
    EXPECT_TRUE(s.rules[8].paused);
}

TEST(SimRules, ErrorsNameTheLineAndTheProblem) {
    struct Case { const char *text; const char *says; };
    // Each text holds one mistake, and says is only a fragment of the expected message. The last
    // stop cases show that identifier width counts (00000185 is not 185) and that an 'on' rule
    // matching 185 does not make it a periodic frame.
    const Case cases[] = {
        {"\n\nfoo 123#", "line 3: unknown rule 'foo'"},
        {"on 123#11", "line 1: 'on' needs a frame"},
        {"on 123#11 answer 456#", "unknown action 'answer'"},
        {"on 123#11 reply", "at least one frame"},
        {"on 123#1 reply 456#", "odd number"},
        {"on 123#11 reply 456#.. ", "only in the frame a rule matches"},
        {"on 123#11 reply-multi both 456#11", "'seq' or 'plain'"},
        {"on 123#11 reply-multi seq", "needs a payload"},
        {"on 123#11 reply 456# delay", "'delay' needs"},
        {"on 123#11 reply 456# delay x", "not a number of milliseconds"},
        {"on 123#11 silent now", "unexpected 'now'"},
        {"every 0 send 123#", "above 0 ms"},
        {"every 10 123#", "every MS send"},
        {"every 10 send 123#$1", "only in replies"},
        {"delay", "expected 'delay MS'"},
        {"on 601#40 abort 581", "needs the answer's identifier and the abort code"},
        {"on 601#40 abort 581#00 06020000", "without '#'"},
        {"on 601#40 abort 58 06020000", "3 hex digits"},
        {"on 601#40 abort 581 0602000", "must be 8 hex digits"},
        {"on 601#40 abort 581 0602000G", "must be 8 hex digits"},
        {"on 601#40 abort 581 06020000 now", "unexpected 'now'"},
        {"on 000#0205 stop", "needs the identifiers"},
        {"every 10 send 185#01\non 000#0205 stop 185 delay 5", "identifier 'delay'"},
        {"every 10 send 185#01\non 000#0205 start 0185", "3 hex digits"},
        {"every 10 send 00000185#01\non 000#0205 stop 185", "line 2: no 'every' rule sends frames of 185"},
        {"on 000#0205 stop 185\non 185#01 reply 186#01", "line 1: no 'every' rule sends frames of 185"},
        {"every 10 send paused", "every MS send"},
    };
    for (const Case &c : cases) {
        SimFile s;
        std::string err;
        EXPECT_FALSE(ParseSimText(c.text, s, err)) << c.text;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.text << " gave: " << err;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(err.rfind("line ", 0), 0u) << err;
    }
    // A file's name gives the place as --check writes it.
    SimFile s;
    std::string err;
    EXPECT_FALSE(ParseSimText("\non 123#1 reply 456#", s, err, "pump.sim"));
    EXPECT_EQ(err.rfind("pump.sim:2: ", 0), 0u) << err;
    EXPECT_FALSE(ParseSimText("on 000#0205 stop 185", s, err, "pump.sim"));
    EXPECT_EQ(err.rfind("pump.sim:1: no 'every' rule", 0), 0u) << err;
}

// Rules take cansend's '.' between data bytes, as `send` does; ".." stays
// the byte that matches any.
TEST(SimRules, DotsBetweenBytesAsSendTakesThem) {
    SimFile s = Parse("on 601#40.00.20.. reply 581#43.$1.$2.00.B0.04\nevery 100 send 181#05.01.F4\n");
    ASSERT_EQ(s.rules.size(), 2u);
    // The pattern reads as 40, 00, 20 and one free byte, which 77 fills here.
    EXPECT_TRUE(FrameMatches(s.rules[0].match, F("601#40002077")));
    // $1 and $2 take the request's bytes counted from 0, here 00 and 20, giving 43 00 20 00 B0 04.
    EXPECT_EQ(Texts({BuildFrame(s.rules[0].sends[0], F("601#40002077"))}), std::vector<std::string>{"581#43002000B004"});
    EXPECT_EQ(s.rules[1].sends[0].bytes.size(), 3u);
    SimFile bad;
    std::string err;
    EXPECT_FALSE(ParseSimText("on 601#4.000 reply 581#", bad, err));
    EXPECT_NE(err.find("'.' inside a data byte"), std::string::npos) << err;
}

TEST(SimRules, MultiFrameLayouts) {
    SimFile s = Parse(
        "on 600# reply-multi seq 00000580#0102030405060708090A0B0C0D0E0F1011121314\n"
        "on 600# reply-multi plain 580#0102030405060708090A0B0C0D0E0F1011121314\n");
    // The payload is 20 bytes. With seq, a number counting from 01 takes the first byte of each
    // frame, leaving 7 for data: 7 + 7 + 6. Plain uses all eight: 8 + 8 + 4. The last frame is
    // left short, not padded.
    CanFrame req = F("600#");
    EXPECT_EQ(Texts(MultiFrames(s.rules[0], req)),
              (std::vector<std::string>{"00000580#0101020304050607", "00000580#0208090A0B0C0D0E",
                                        "00000580#030F1011121314"}));
    EXPECT_EQ(Texts(MultiFrames(s.rules[1], req)),
              (std::vector<std::string>{"580#0102030405060708", "580#090A0B0C0D0E0F10", "580#11121314"}));
}

TEST(SimEngine, FirstMatchingRuleAnswersAndSilentRulesShadow) {
    FakePort port;
    std::vector<std::pair<std::string, bool>> seen;
    SimEngine e(port,
                Parse("on 601#01 silent\n"
                      "on 601#.. reply 581#$0AA\n"
                      "on 602#R reply-multi plain 582#0102030405060708090A\n"),
                [&](const CanFrame &f, bool fromDriver) { seen.emplace_back(FormatFrame(f), fromDriver); });
    port.in = {F("601#01"), F("601#07"), F("602#R"), F("603#00")};
    // One step for each queued frame. The replies have no delay, so they go out before the next
    // request is taken in, as the observed order below requires.
    for (int i = 0; i < 4; ++i) e.Step(0);
    // 601#01 fits both 601 rules, but the silent one stands first and ends the search. For 601#07,
    // $0 becomes 07.
    EXPECT_EQ(Texts(port.out), (std::vector<std::string>{"581#07AA", "582#0102030405060708", "582#090A"}));
    // The observer sees the bus in order, with the side that sent each frame.
    std::vector<std::pair<std::string, bool>> want = {
        {"601#01", true}, {"601#07", true}, {"581#07AA", false}, {"602#R", true},
        {"582#0102030405060708", false}, {"582#090A", false}, {"603#00", true}};
    EXPECT_EQ(seen, want);
}

TEST(SimEngine, DelayedRepliesAndPeriodicFrames) {
    FakePort port;
    SimEngine e(port, Parse("on 601# reply 581#01 delay 60\nevery 40 send 185#FF\n"), nullptr);
    port.in = {F("601#")};
    auto start = std::chrono::steady_clock::now();
    e.Step(0);
    EXPECT_TRUE(port.out.empty());  // neither the delay nor the period has passed
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150)) e.Step(5);
    // In 150 ms the periodic frame is due at about 40, 80 and 120 ms and the reply once at 60 ms.
    // Asking for only two periodic frames leaves room for a slow machine.
    std::vector<std::string> sent = Texts(port.out);
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "581#01"), 1);
    EXPECT_GE(std::count(sent.begin(), sent.end(), "185#FF"), 2);
    EXPECT_EQ(sent[0], "185#FF");  // 40 ms comes before 60 ms
}

TEST(SimRules, AbortFrameCarriesTheRequestsIndexAndTheCode) {
    SimFile s = Parse("on 601#.. abort 581 06090030\n");
    struct Case { const char *request; const char *abort; };
    const Case cases[] = {
        {"601#2F60600007000000", "581#8060600030000906"},
        {"601#4041", "581#8041000030000906"},  // a short request: the missing bytes are 0
        {"601#R", "581#8000000030000906"},
    };
    // Bytes 1 to 3 of the request follow the 80, then the code with its lowest byte first:
    // 06090030 becomes 30 00 09 06. AbortFrame is called directly, so the rule's pattern plays no
    // part.
    for (const Case &c : cases) EXPECT_EQ(FormatFrame(AbortFrame(s.rules[0], F(c.request))), c.abort) << c.request;
}

// Periodic frames pause and go on by identifier: "paused" holds them from the
// start, "start" lets one identifier go, "stop" holds it again; the rule's
// other frames and other rules keep their own state. An abort answers the
// request it matched.
TEST(SimEngine, PeriodicFramesStopAndStartAndAbortsAnswer) {
    FakePort port;
    SimEngine e(port,
                Parse("on 601#40.............. abort 581 06020000\n"
                      "on 000#0105 start 185\n"
                      "on 000#0205 stop 185\n"
                      "every 10 send 185#01 285#02 paused\n"
                      "every 10 send 385#03\n"),
                nullptr);
    auto count = [](const std::vector<std::string> &t, const char *f) { return std::count(t.begin(), t.end(), f); };
    // Runs the engine until what it sent since the call satisfies done, or for
    // 5 s on a machine too slow for that, and answers what it sent meanwhile.
    // The window ends on what the engine did, not on a time, so a loaded
    // machine (Wine beside other tests) gives the same frames, only later.
    auto runUntil = [&](auto done) {
        // An index rather than an iterator, because port.out may reallocate while the engine
        // sends.
        size_t from = port.out.size();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> t;
        while (std::chrono::steady_clock::now() < end) {
            e.Step(2);
            std::vector<std::string> all = Texts(port.out);
            // Rebuilt after every step, so done sees all frames since the call, not just those of
            // the last step.
            t.assign(all.begin() + static_cast<long>(from), all.end());
            if (done(t)) break;
        }
        return t;
    };

    std::vector<std::string> t = runUntil([&](const auto &s) { return count(s, "385#03") >= 2; });
    EXPECT_GE(count(t, "385#03"), 2);
    // The zero means something because 385 has the same 10 ms period: by its second frame,
    // unpaused 185 and 285 frames would have been due too.
    EXPECT_EQ(count(t, "185#01") + count(t, "285#02"), 0);

    port.in = {F("000#0105")};
    t = runUntil([&](const auto &s) { return count(s, "185#01") >= 2 && count(s, "385#03") >= 2; });
    EXPECT_GE(count(t, "185#01"), 2);
    EXPECT_EQ(count(t, "285#02"), 0);  // not started: still paused
    EXPECT_GE(count(t, "385#03"), 2);

    // The stop frame is queued first. The count of 185 below covers the whole window, so even one
    // such frame sent in the step that takes in the stop would fail the test.
    port.in = {F("000#0205"), F("601#4077600000000000")};
    t = runUntil([&](const auto &s) { return count(s, "385#03") >= 2 && count(s, "581#8077600000000206") >= 1; });
    EXPECT_EQ(count(t, "185#01"), 0);
    EXPECT_GE(count(t, "385#03"), 2);
    // Index bytes 77 60 00 are copied from the request, and the code 06020000 follows as 00 00 02
    // 06.
    EXPECT_EQ(count(t, "581#8077600000000206"), 1);
}
