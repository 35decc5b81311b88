// The address lookup over the frame definitions: direction preference,
// fallback, exact mode, stations, part lengths; and that the start-up index
// gives exactly the results of the plain walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "request_fixture.h"

namespace {

struct Query {
    const char *Addr;
    int32_t Dir;
    int Want;  // index of the definition found, -1 none
    uint32_t MatchStart = 0;
    int32_t MatchOther = 0;
};

struct LookupCase {
    const char *Name;
    std::vector<PartSpec> Defs;
    std::vector<Query> Queries;
};

const std::vector<LookupCase> &Cases() {
    static const std::vector<LookupCase> cases = {
        {"W part, 3 bytes, byte order 0: 2 words",
         {{"CDATA:W10", 0, 3}},
         {{"CDATA:W9", 0, -1}, {"CDATA:W10", 0, 0, 10}, {"CDATA:W11", 0, 0, 10}, {"CDATA:W12", 0, -1}}},
        {"W part, 3 bytes, byte order 4: 3 units",
         {{"CDATA:W10", 0, 3, 4}},
         {{"CDATA:W12", 0, 0, 10}, {"CDATA:W13", 0, -1}}},
        {"X part of 10 bits",
         {{"CDATA:X2.3", 0, 10}},
         {{"CDATA:X2.2", 0, -1}, {"CDATA:X2.3", 0, 0, 35}, {"CDATA:X2.12", 0, 0, 35}, {"CDATA:X2.13", 0, -1}}},
        {"types and areas must agree",
         {{"CDATA:W10", 0, 4}, {"CDATA:B10", 0, 4}},
         {{"CDATA:B11", 0, 1, 10}, {"CDATA:D10", 0, -1}, {"CTRL:W10", 0, -1}}},
        {"a write prefers a later write definition",
         {{"CDATA:W0", 0, 8}, {"CDATA:W2", 1, 2}},
         {{"CDATA:W2", 1, 1, 2, 0}, {"CDATA:W1", 1, 0, 0, 1}, {"CDATA:W2", 0, 0, 0, 0}}},
        {"a read of two write definitions takes the last",
         {{"CDATA:W0", 1, 8}, {"CDATA:W1", 1, 8}, {"CDATA:W100", 1, 8}},
         {{"CDATA:W2", 0, 1, 1, 1}, {"CDATA:W2", 1, 0, 0, 0}}},
        {"an OperType outside 0 and 1 is only a fallback",
         {{"CDATA:W0", 2, 8}, {"CDATA:W0", 2, 8}},
         {{"CDATA:W0", 0, 1, 0, 1}, {"CDATA:W0", 1, 1, 0, 1}}},
        {"remote write definition without data: exact, writes only",
         {{"CDATA:W20", 1, 0, 0, 1}},
         {{"CDATA:W20", 1, 0, 20, 0}, {"CDATA:W21", 1, -1}, {"CDATA:W20", 0, -1}}},
        {"remote write definition at the last address",
         {{"CDATA:W4294967295", 1, 0, 0, 1}},
         {{"CDATA:W4294967295", 1, 0, 4294967295u, 0}, {"CDATA:W4294967295", 0, -1}}},
        {"zero-length data definition matches nothing",
         {{"CDATA:W20", 1, 0}},
         {{"CDATA:W20", 1, -1}, {"CDATA:W20", 0, -1}}},
        {"stations never decide",
         {{"1#CDATA:W5", 0, 2}, {"3#CDATA:W5", 0, 2}},
         {{"7#CDATA:W5", 0, 0, 5}, {"3#CDATA:W5", 0, 0, 5}, {"CDATA:W5", 0, 0, 5}}},
        {"negative lengths match nothing",
         {{"CDATA:W0", 0, -1}, {"CDATA:W0", 1, -1, 0, 1}, {"CDATA:X0", 0, -2147483647 - 1}},
         {{"CDATA:W0", 0, -1}, {"CDATA:W0", 1, -1}, {"CDATA:W1000", 0, -1}, {"CDATA:X5", 0, -1}}},
        {"parts reaching past the address range match nothing",
         {{"CDATA:W4294967290", 0, 20}, {"CDATA:W4294967280", 0, 8}},
         {{"CDATA:W4294967291", 0, -1}, {"CDATA:W4294967283", 0, 1, 4294967280u}}},
        {"unreadable part addresses match nothing",
         {{"", 0, 8}, {"CDATAX:W0", 0, 8}, {"CDATA:Q0", 0, 8}, {"CDATA:W0", 0, 8}},
         {{"CDATA:W0", 0, 3, 0}}},
    };
    return cases;
}

void RunCases(bool withIndex) {
    for (const LookupCase &c : Cases()) {
        RequestFixture f;
        for (const PartSpec &s : c.Defs) f.Add(s);
        f.Prepare(withIndex);
        for (const Query &q : c.Queries) {
            DataStep step = StepAt(q.Addr);
            step.MatchStart = 0xDEAD;
            step.MatchOther = 7;
            FrameDef *cursor = f.link->FrameList;
            int found = FindPartDef(f.link, &f.state, &cursor, &step, q.Dir);
            char what[160];
            std::snprintf(what, sizeof what, "%s: %s %s", c.Name, q.Addr, q.Dir ? "write" : "read");
            if (q.Want < 0) {
                EXPECT_EQ(found, 0) << what;
                EXPECT_EQ(cursor, nullptr) << what;
                continue;
            }
            EXPECT_EQ(found, 1) << what;
            EXPECT_EQ(cursor, f.defs[q.Want]) << what;
            EXPECT_EQ(step.MatchStart, q.MatchStart) << what;
            EXPECT_EQ(step.MatchOther, q.MatchOther) << what;
        }
    }
}

TEST(FindPartDef, ListWalk) { RunCases(false); }
TEST(FindPartDef, StartUpIndex) { RunCases(true); }

TEST(FindPartDef, WalkStartsAtTheCursor) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.Add({"CDATA:W0", 1, 8});
    f.Prepare();
    DataStep step = StepAt("CDATA:W1");
    FrameDef *cursor = f.defs[1];
    EXPECT_EQ(FindPartDef(f.link, &f.state, &cursor, &step, 0), 1);
    EXPECT_EQ(cursor, f.defs[1]);
    EXPECT_EQ(step.MatchOther, 1);
    cursor = nullptr;
    EXPECT_EQ(FindPartDef(f.link, &f.state, &cursor, &step, 0), 0);
}

TEST(RequestPrepare, MemoryShortLeavesNothingAllocated) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.CreateLink();
    int64_t live = OsTestLiveBlocks();
    OsTestFailAlloc(1);
    EXPECT_EQ(RequestPrepare(&f.state, f.link, 0), 0);
    OsTestFailAlloc(0);
    EXPECT_EQ(OsTestLiveBlocks(), live);
    EXPECT_EQ(f.state.PartIndex, nullptr);
}

// Many overlapping parts of every kind: the index answers as the walk does.
TEST(FindPartDef, IndexAgreesWithTheWalkOnRandomLists) {
    std::mt19937 rng(12345);
    const char *types[] = {"W", "X", "B", "D"};
    for (int round = 0; round < 20; ++round) {
        RequestFixture f;
        for (int i = 0; i < 60; ++i) {
            char text[32];
            unsigned word = rng() % 40, bit = rng() % 16;
            if (rng() % 2) {
                std::snprintf(text, sizeof text, "CDATA:%s%u.%u", types[rng() % 4], word, bit);
            } else {
                std::snprintf(text, sizeof text, "CDATA:%s%u", types[rng() % 4], word);
            }
            int32_t len = static_cast<int32_t>(rng() % 24) - 3;
            f.Add({text, static_cast<int32_t>(rng() % 3), len, rng() % 3 ? 0 : 4,
                   static_cast<int32_t>(rng() % 2)});
        }
        f.Prepare(true);
        for (int q = 0; q < 400; ++q) {
            char text[32];
            std::snprintf(text, sizeof text, "CDATA:%s%u", types[rng() % 4], static_cast<unsigned>(rng() % 45));
            DataStep a = StepAt(text);
            a.Address += rng() % 16 * (a.Type == TYPE_BIT);
            int32_t dir = static_cast<int32_t>(rng() % 2);
            DataStep b = a;
            FrameDef *ci = f.link->FrameList;
            FrameDef head{};  // covers nothing; not the list head, so the walk
            head.Next = f.link->FrameList;
            FrameDef *cw = &head;
            int ri = FindPartDef(f.link, &f.state, &ci, &a, dir);
            int rw = FindPartDef(f.link, &f.state, &cw, &b, dir);
            ASSERT_EQ(ri, rw) << round << "/" << q;
            ASSERT_EQ(ci, cw) << round << "/" << q;
            if (ri) {
                ASSERT_EQ(a.MatchStart, b.MatchStart);
                ASSERT_EQ(a.MatchOther, b.MatchOther);
            }
        }
    }
}

}  // namespace
