// The address lookup over the frame definitions: direction preference,
// fallback, exact mode, stations, part lengths; and that the start-up index
// gives exactly the results of the plain walk, from any cursor.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "request_fixture.h"
#include "tests/request/part_walk.h"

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
    std::vector<PartFields> Defs;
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

using Lookup = int (*)(RequestFixture &f, FrameDef **cursor, DataStep *step, int32_t direction);
int ByIndex(RequestFixture &f, FrameDef **cursor, DataStep *step, int32_t direction) {
    return FindPartDef(&f.state, cursor, step, direction);
}
int ByWalk(RequestFixture &, FrameDef **cursor, DataStep *step, int32_t direction) {
    return WalkPartDefs(cursor, step, direction);
}

void RunCases(Lookup lookup) {
    for (const LookupCase &c : Cases()) {
        RequestFixture f;
        for (const PartFields &s : c.Defs) f.Add(s);
        f.Prepare();
        for (const Query &q : c.Queries) {
            DataStep step = StepAt(q.Addr);
            step.MatchStart = 0xDEAD;
            step.MatchOther = 7;
            FrameDef *cursor = f.link->FrameList;
            int found = lookup(f, &cursor, &step, q.Dir);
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

// The index and the reference walk from the same cursor (k: its list
// place, ndefs for null): "" when they give the same answer, cursor and
// match fields.
std::string Disagreement(RequestFixture &f, int k, const DataStep &at, int32_t dir) {
    DataStep a = at;
    a.MatchStart = 0xDEAD;
    a.MatchOther = 7;
    DataStep b = a;
    FrameDef *ci = k < f.ndefs ? f.defs[k] : nullptr;
    FrameDef *cw = ci;
    int ri = FindPartDef(&f.state, &ci, &a, dir);
    int rw = WalkPartDefs(&cw, &b, dir);
    if (ri == rw && ci == cw && a.MatchStart == b.MatchStart && a.MatchOther == b.MatchOther) return "";
    char what[160];
    std::snprintf(what, sizeof what, "address %u %s from definition %d: index %d/%u/%d, walk %d/%u/%d", at.Address,
                  dir ? "write" : "read", k, ri, a.MatchStart, a.MatchOther, rw, b.MatchStart, b.MatchOther);
    return what;
}

TEST(FindPartDef, ListWalk) { RunCases(ByWalk); }
TEST(FindPartDef, StartUpIndex) { RunCases(ByIndex); }

// Every query of the table, both directions, from every place in the list.
TEST(FindPartDef, IndexAgreesWithTheWalkFromEveryCursor) {
    for (const LookupCase &c : Cases()) {
        RequestFixture f;
        for (const PartFields &s : c.Defs) f.Add(s);
        f.Prepare();
        for (const Query &q : c.Queries)
            for (int32_t dir = 0; dir < 2; ++dir)
                for (int k = 0; k <= f.ndefs; ++k) EXPECT_EQ(Disagreement(f, k, StepAt(q.Addr), dir), "") << c.Name;
    }
}
TEST(FindPartDef, WalkStartsAtTheCursor) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.Add({"CDATA:W0", 1, 8});
    f.Prepare();
    DataStep step = StepAt("CDATA:W1");
    FrameDef *cursor = f.defs[1];
    EXPECT_EQ(FindPartDef(&f.state, &cursor, &step, 0), 1);
    EXPECT_EQ(cursor, f.defs[1]);
    EXPECT_EQ(step.MatchOther, 1);
    cursor = nullptr;
    EXPECT_EQ(FindPartDef(&f.state, &cursor, &step, 0), 0);
}

// The index answers only for the records of its own list, and without an
// index nothing is found (no hidden second way).
TEST(FindPartDef, OnlyThroughTheIndexOfItsList) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.Prepare();
    FrameDef stranger{};
    stranger.Next = f.link->FrameList;
    DataStep step = StepAt("CDATA:W1");
    FrameDef *cursor = &stranger;
    EXPECT_EQ(FindPartDef(&f.state, &cursor, &step, 0), 0);
    EXPECT_EQ(cursor, nullptr);
    cursor = f.link->FrameList;
    EXPECT_EQ(FindPartDef(nullptr, &cursor, &step, 0), 0);
    EXPECT_EQ(cursor, nullptr);
    cursor = f.link->FrameList;
    EXPECT_EQ(FindPartDef(&f.state, &cursor, &step, 0), 1);
}

TEST(RequestPrepare, MemoryShortLeavesNothingAllocated) {
    RequestFixture f;
    f.Add({"CDATA:W0", 0, 8});
    f.CreateLink();
    int64_t live = OsTestLiveBlocks();
    OsTestFailAlloc(1);
    EXPECT_EQ(RequestPrepare(&f.state, f.link->FrameList, 0), 0);
    OsTestFailAlloc(0);
    EXPECT_EQ(OsTestLiveBlocks(), live);
    EXPECT_EQ(f.state.PartIndex, nullptr);
}

// Many random lists of overlapping parts of every kind: the index answers
// as the walk does, in both directions and from every place in the list.
TEST(FindPartDef, IndexAgreesWithTheWalkOnRandomLists) {
    std::mt19937 rng(12345);
    const char *types[] = {"W", "X", "B", "D"};
    for (int round = 0; round < 40; ++round) {
        RequestFixture f;
        int n = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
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
        f.Prepare();
        for (int q = 0; q < 100; ++q) {
            char text[32];
            std::snprintf(text, sizeof text, "CDATA:%s%u", types[rng() % 4], static_cast<unsigned>(rng() % 45));
            DataStep at = StepAt(text);
            at.Address += rng() % 16 * (at.Type == TYPE_BIT);
            for (int32_t dir = 0; dir < 2; ++dir)
                for (int k = 0; k <= f.ndefs; ++k) ASSERT_EQ(Disagreement(f, k, at, dir), "") << "round " << round;
        }
    }
}

}  // namespace
