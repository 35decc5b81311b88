// Matching received identifiers to definitions: FindFrameDef's rule (the
// plain list walk, kept as the reference), and the identifier index that
// the receive side uses in its place.
#include <gtest/gtest.h>

#include <random>

#include "can/adapter_wake.h"
#include "can/id_index.h"
#include "can/recv_table.h"
#include "protocol/attr_value.h"
#include "can/recv_thread.h"
#include "os/os.h"
#include "os/os_module.h"
#include "tests/can/can_rig.h"
#include "tests/can/list_walk.h"

namespace {

TEST(IdBytesEqual, ReadsMostSignificantFirst) {
    const uint8_t b[4] = {0x12, 0x34, 0x56, 0x78};
    // An 11-bit identifier sits in the last two bytes, with the first two zero.
    const uint8_t std11[4] = {0, 0, 0x07, 0xFF};
    EXPECT_EQ(IdBytesEqual(b, 0x12345678u), 1);
    EXPECT_EQ(IdBytesEqual(b, 0x78563412u), 0);
    EXPECT_EQ(IdBytesEqual(std11, 0x7FFu), 1);
    // A null field matches nothing, not even identifier 0.
    EXPECT_EQ(IdBytesEqual(nullptr, 0), 0);
}

// The wake is found in the loaded adapter library by name; a name the
// library does not export answers null, which is how an adapter library
// without the wake is seen.
TEST(AdapterWakeLookup, FindsOursAndAnswersNullForAMissingEntry) {
    AdapterWakeFn wake = FindAdapterWake();
    ASSERT_NE(wake, nullptr);
    EXPECT_EQ(wake(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL), 1u);
    EXPECT_EQ(wake(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, 7), 0u);
    // An address inside the adapter library tells OsModuleSymbol which module to search.
    const void *inAdapter = reinterpret_cast<const void *>(&AdapterReceive);
    EXPECT_EQ(OsModuleSymbol(inAdapter, "AdapterNoSuchEntry"), nullptr);
    EXPECT_NE(OsModuleSymbol(inAdapter, "AdapterReceive"), nullptr);
}

TEST(FindFrameDef, ServedDefinitionsAndCursor) {
    CanRig rig;
    FrameDef *silent = rig.Add(0x10, 0, 0);       // serves nothing
    FrameDef *mulFirst = rig.Add(0x20, 1, 0, 2);  // multi-frame before single-frame
    FrameDef *single = rig.Add(0x20, 0, 1);
    FrameDef *second = rig.Add(0x20, 1, 1);
    rig.Add(0x30, 0, 1, 1);                       // multi-frame only
    FrameDef *slaveOnly = rig.Add(0x40, 1, 0);
    // For 0x20 the multi-frame definition comes first but cannot be the cursor, so single is
    // expected, and not second, which is later in the list. 0x30 is found with a null cursor
    // because its one definition is multi-frame. 0x10 has both Slave and TransType 0 and is not
    // served, while Slave 1 alone is enough for 0x40.
    struct Row { uint32_t id; int found; FrameDef *cursor; } rows[] = {
        {0x10, 0, nullptr}, {0x20, 1, single}, {0x30, 1, nullptr}, {0x40, 1, slaveOnly},
        {0x99, 0, nullptr},
    };
    (void)silent; (void)mulFirst; (void)second;
    ASSERT_TRUE(rig.Prepare());
    for (const Row &r : rows) {
        // FindFrameDef overwrites the cursor, so each row starts again from the head.
        FrameDef *cursor = rig.link->FrameList;
        EXPECT_EQ(FindFrameDef(&cursor, r.id), r.found) << std::hex << r.id;
        EXPECT_EQ(cursor, r.cursor) << std::hex << r.id;
    }
}

// The index answers as FindFrameDef and the session search do, for lists
// with many repeated identifiers in every combination of fields.
TEST(IdIndex, AgreesWithTheListWalk) {
    // The fixed seed gives the same lists on each run.
    std::mt19937 rnd(7);
    for (int round = 0; round < 20; ++round) {
        CanRig rig;
        for (int i = 0; i < 60; ++i) {
            // 60 definitions share 16 identifiers, nearly four for each on average, so repeats are
            // common.
            uint32_t id = rnd() % 16;
            int32_t slave = int32_t(rnd() % 2), trans = int32_t(rnd() % 3);
            rig.Add(id, slave, trans, uint8_t(rnd() % 4 == 0 ? 1 + rnd() % 2 : 0));
        }
        ASSERT_TRUE(rig.Prepare());
        const IdIndex *index = rig.link->Ids;
        // 16 and 17 are outside the range drawn above, so identifiers without a definition are
        // checked as well; a null entry there stands for 0 and null.
        for (uint32_t id = 0; id < 18; ++id) {
            FrameDef *cursor = rig.link->FrameList;
            int found = FindFrameDef(&cursor, id);
            MulFrameSession *first = FirstSessionFor(rig.link->MulSessions, id);
            IdEntry *e = FindIdEntry(index, id);
            EXPECT_EQ(e ? e->Served : 0, found) << id;
            EXPECT_EQ(e ? e->Single : nullptr, cursor) << id;
            EXPECT_EQ(e ? e->Session : nullptr, first) << id;
        }
    }
}

TEST(CanLinkCreate, ShortMemoryLeavesNothing) {
    FrameDef *list = NewFrameDef();
    // This multi-frame definition accounts for the one session counted below.
    list->Next = NewFrameDef();
    list->Next->MulFrameType = 2;
    // The link, its two byte tables, one session, the index (index, sort
    // scratch, entries), the table head and the reassembly state.
    constexpr uint32_t kBlocks = 9;
    // Round n makes the nth allocation fail. In round 10 the failure lies beyond the 9 blocks, so
    // creation succeeds. When CanLinkCreate comes to allocate more or fewer blocks, kBlocks must
    // follow.
    for (uint32_t n = 1; n <= kBlocks + 1; ++n) {
        int64_t live = OsTestLiveBlocks();
        OsTestFailAlloc(n);
        CanLink *link = CanLinkCreate(list, 500000);
        OsTestFailAlloc(0);
        EXPECT_EQ(link != nullptr, n > kBlocks) << n;
        // Runs with a null link too, after a failed creation. Either way the live count must
        // return to its earlier value while the list still exists, since the list is freed
        // separately at the end.
        CanLinkDestroy(link);
        EXPECT_EQ(OsTestLiveBlocks(), live) << n;
    }
    FreeFrameList(list);
}

}  // namespace

// The optional attributes of the receive side: identifier masks, data
// matches, echoes and negative answers decide which definition's entry a
// received frame feeds.
namespace {

// A null text leaves the field and its length as AddFrameOptions made them, so the attribute
// counts as not given.
void SetHex(uint8_t *field, int32_t *len, const char16_t *text) {
    if (text) *len = AttrHexBytes(text, field, FRAME_FIELD_BYTES);
}

// The cases fill this by position, so the order of the members matters: mask, match, match mask,
// echo, fail.
struct Rules {
    const char16_t *mask = nullptr, *match = nullptr, *matchMask = nullptr, *echo = nullptr, *fail = nullptr;
};

// Has to run before Prepare, which builds the link from the definitions. A failed ASSERT ends this
// function alone, not the test that called it.
void Apply(FrameDef *def, const Rules &r) {
    FrameOptions *o = AddFrameOptions(def);
    ASSERT_NE(o, nullptr);
    SetHex(o->RespMask, &o->RespMaskLen, r.mask);
    SetHex(o->RespMatch, &o->RespMatchLen, r.match);
    SetHex(o->RespMatchMask, &o->RespMatchMaskLen, r.matchMask);
    SetHex(o->RespEcho, &o->RespEchoLen, r.echo);
    SetHex(o->RespFail, &o->RespFailLen, r.fail);
}

bool Holds(CanLink *link, const FrameDef *def, uint8_t data[8]) {
    return GetEntryData(DefRecvEntry(link, def), data) == 1;
}

}  // namespace

TEST(ResponseRules, WhichFramesFeedADefinition) {
    struct Case {
        const char *name;
        uint32_t respId;
        int32_t ext;  // CANFramType
        Rules rules;
        std::vector<uint8_t> sent;  // the request's bytes, for an echo
        uint32_t frameId;
        bool frameExt, remote;
        std::vector<uint8_t> data;
        bool fed;
    };
    // Bytes 1 to 3 are 41 60 00. The echo mask 00FFFFFF picks just these, so an answer starting 4B
    // 41 60 00 passes although its byte 0 differs from 40, and one with 64 60 00 fails.
    const std::vector<uint8_t> sdo = {0x40, 0x41, 0x60, 0x00, 0, 0, 0, 0};
    // Under mask 00FFFF00 both 0x18FEF12A and 0x18FEF100 become 0x00FEF100 and agree, while
    // 0x18FEF200 becomes 0x00FEF200. A short mask fills from the front: FFFFFF acts as FFFFFF00,
    // so a last byte of AA passes. A mask also makes the kind of frame count, which a plain
    // definition ignores. Under match mask F0, 0x1F becomes 0x10 and passes, but 0x2F does not. A
    // first byte equal to the fail value gets past the match, but not past the echo.
    const Case cases[] = {
        {"plain: its identifier", 0x181, 0, {}, {}, 0x181, false, false, {1}, true},
        {"plain: another identifier", 0x181, 0, {}, {}, 0x182, false, false, {1}, false},
        {"plain: the number alone, as without the attributes", 0x181, 0, {}, {}, 0x181, true, false, {1}, true},
        {"J1939: PGN from another source", 0x18FEF100, 1, {u"00FFFF00"}, {}, 0x18FEF12A, true, false, {1}, true},
        {"J1939: PGN at another priority", 0x18FEF100, 1, {u"00FFFF00"}, {}, 0x0CFEF100, true, false, {1}, true},
        {"J1939: another PGN", 0x18FEF100, 1, {u"00FFFF00"}, {}, 0x18FEF200, true, false, {1}, false},
        {"J1939: a standard frame of the same number", 0x18FEF100, 1, {u"00FFFF00"}, {}, 0x18FEF100, false, false, {1}, false},
        {"mask written short, as RespID", 0x18FEF100, 1, {u"FFFFFF"}, {}, 0x18FEF1AA, true, false, {1}, true},
        {"standard mask: a node of the group", 0x180, 0, {u"000007F0"}, {}, 0x18A, false, false, {1}, true},
        {"standard mask: an extended frame", 0x180, 0, {u"000007F0"}, {}, 0x18A, true, false, {1}, false},
        {"standard mask: another group", 0x180, 0, {u"000007F0"}, {}, 0x19A, false, false, {1}, false},
        {"match: equal", 0x181, 0, {nullptr, u"01"}, {}, 0x181, false, false, {1, 0xAA}, true},
        {"match: other byte", 0x181, 0, {nullptr, u"01"}, {}, 0x181, false, false, {2, 0xAA}, false},
        {"match mask: high nibble only", 0x181, 0, {nullptr, u"10", u"F0"}, {}, 0x181, false, false, {0x1F}, true},
        {"match mask: another high nibble", 0x181, 0, {nullptr, u"10", u"F0"}, {}, 0x181, false, false, {0x2F}, false},
        {"match on byte 4 alone", 0x181, 0, {nullptr, u"000000AB", u"000000FF"}, {}, 0x181, false, false, {9, 9, 9, 0xAB}, true},
        {"match longer than the frame", 0x181, 0, {nullptr, u"0102"}, {}, 0x181, false, false, {1}, false},
        {"match: a negative answer still arrives", 0x581, 0, {nullptr, u"4B", nullptr, nullptr, u"80"}, {}, 0x581, false, false, {0x80, 0x41, 0x60}, true},
        {"match: a remote frame carries no data", 0x181, 0, {nullptr, u"00", u"00"}, {}, 0x181, false, true, {}, false},
        {"match and mask on one identifier", 0x18FEF100, 1, {u"00FFFF00", u"05"}, {}, 0x18FEF1FE, true, false, {5}, true},
        {"echo: index and subindex of the request", 0x581, 0, {nullptr, nullptr, nullptr, u"00FFFFFF"}, sdo, 0x581, false, false, {0x4B, 0x41, 0x60, 0x00, 0x12}, true},
        {"echo: another object's answer", 0x581, 0, {nullptr, nullptr, nullptr, u"00FFFFFF"}, sdo, 0x581, false, false, {0x4B, 0x64, 0x60, 0x00, 0x12}, false},
        {"echo: its own abort", 0x581, 0, {nullptr, nullptr, nullptr, u"00FFFFFF", u"80"}, sdo, 0x581, false, false, {0x80, 0x41, 0x60, 0x00, 0, 0, 2, 6}, true},
        {"echo: another object's abort", 0x581, 0, {nullptr, nullptr, nullptr, u"00FFFFFF", u"80"}, sdo, 0x581, false, false, {0x80, 0x64, 0x60, 0x00, 0, 0, 2, 6}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A rig for each case keeps a frame fed by one out of the next.
        CanRig rig;
        FrameDef *def = rig.Add(c.respId, 0, 1);
        def->CANFramType = c.ext;
        Apply(def, c.rules);
        ASSERT_TRUE(rig.Prepare());
        // No peer is involved: the test hands the frame to CanLinkDispatch itself and reads the
        // entry right after.
        ASSERT_TRUE(CanLinkStartDetached(rig.link));
        // The request must be stored before the answer is dispatched, since the echo is compared
        // with it.
        if (!c.sent.empty()) SetEntrySent(DefRecvEntry(rig.link, def), c.sent.data());
        CanMsg m = Msg(c.frameId, c.data, c.frameExt, c.remote);
        CanLinkDispatch(rig.link, &m);
        uint8_t got[8] = {};
        // Any entry at all: a remote frame would make one without data.
        const bool entered = Holds(rig.link, def, got) || IsEntryFresh(DefRecvEntry(rig.link, def));
        EXPECT_EQ(entered, c.fed);
        if (c.fed) {
            // Just the bytes the frame carried are compared, not the rest of the 8.
            EXPECT_EQ(std::vector<uint8_t>(got, got + c.data.size()), c.data);
        }
    }
}

// Definitions of one identifier with different matches keep their own
// entries; the definition without one shares the identifier's entry and
// sees every frame, exactly as without the attributes.
TEST(ResponseRules, MatchedDefinitionsKeepTheirOwnEntry) {
    CanRig rig;
    FrameDef *plain = rig.Add(0x181, 0, 1);
    FrameDef *one = rig.Add(0x181, 0, 1);
    FrameDef *two = rig.Add(0x181, 0, 1);
    Apply(one, {nullptr, u"01"});
    Apply(two, {nullptr, u"02"});
    ASSERT_TRUE(rig.Prepare());
    ASSERT_TRUE(CanLinkStartDetached(rig.link));
    EXPECT_EQ(DefRecvEntry(rig.link, plain), FindIdEntry(rig.link->Ids, 0x181));
    EXPECT_NE(DefRecvEntry(rig.link, one), DefRecvEntry(rig.link, plain));
    EXPECT_NE(DefRecvEntry(rig.link, one), DefRecvEntry(rig.link, two));
    // 1 feeds plain and one, 2 feeds plain and two, 3 feeds plain alone. So plain ends with the
    // last frame's 0x30, while one and two still hold 0x10 and 0x20 although later frames had the
    // same identifier.
    for (uint8_t mux : {1, 2, 3}) {
        CanMsg m = Msg(0x181, {mux, uint8_t(0x10 * mux)});
        CanLinkDispatch(rig.link, &m);
    }
    uint8_t got[8] = {};
    ASSERT_TRUE(Holds(rig.link, plain, got));
    EXPECT_EQ(got[1], 0x30);
    ASSERT_TRUE(Holds(rig.link, one, got));
    EXPECT_EQ(got[1], 0x10);
    ASSERT_TRUE(Holds(rig.link, two, got));
    EXPECT_EQ(got[1], 0x20);
}
