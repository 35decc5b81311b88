// Matching received identifiers to definitions: FindFrameDef's rule (the
// plain list walk, kept as the reference), and the identifier index that
// the receive side uses in its place.
#include <gtest/gtest.h>

#include <random>

#include "can/adapter_wake.h"
#include "can/id_index.h"
#include "can/recv_thread.h"
#include "os/os.h"
#include "os/os_module.h"
#include "tests/can/can_rig.h"
#include "tests/can/list_walk.h"

namespace {

TEST(IdBytesEqual, ReadsMostSignificantFirst) {
    const uint8_t b[4] = {0x12, 0x34, 0x56, 0x78};
    const uint8_t std11[4] = {0, 0, 0x07, 0xFF};
    EXPECT_EQ(IdBytesEqual(b, 0x12345678u), 1);
    EXPECT_EQ(IdBytesEqual(b, 0x78563412u), 0);
    EXPECT_EQ(IdBytesEqual(std11, 0x7FFu), 1);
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
    struct Row { uint32_t id; int found; FrameDef *cursor; } rows[] = {
        {0x10, 0, nullptr}, {0x20, 1, single}, {0x30, 1, nullptr}, {0x40, 1, slaveOnly},
        {0x99, 0, nullptr},
    };
    (void)silent; (void)mulFirst; (void)second;
    ASSERT_TRUE(rig.Prepare());
    for (const Row &r : rows) {
        FrameDef *cursor = rig.link->FrameList;
        EXPECT_EQ(FindFrameDef(&cursor, r.id), r.found) << std::hex << r.id;
        EXPECT_EQ(cursor, r.cursor) << std::hex << r.id;
    }
}

// The index answers as FindFrameDef and the session search do, for lists
// with many repeated identifiers in every combination of fields.
TEST(IdIndex, AgreesWithTheListWalk) {
    std::mt19937 rnd(7);
    for (int round = 0; round < 20; ++round) {
        CanRig rig;
        for (int i = 0; i < 60; ++i) {
            uint32_t id = rnd() % 16;
            int32_t slave = int32_t(rnd() % 2), trans = int32_t(rnd() % 3);
            rig.Add(id, slave, trans, uint8_t(rnd() % 4 == 0 ? 1 + rnd() % 2 : 0));
        }
        ASSERT_TRUE(rig.Prepare());
        const IdIndex *index = rig.link->Ids;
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
    list->Next = NewFrameDef();
    list->Next->MulFrameType = 2;
    // The link, its two byte tables, one session, the index (index, sort
    // scratch, entries), the table head and the reassembly state.
    constexpr uint32_t kBlocks = 9;
    for (uint32_t n = 1; n <= kBlocks + 1; ++n) {
        int64_t live = OsTestLiveBlocks();
        OsTestFailAlloc(n);
        CanLink *link = CanLinkCreate(list, 500000);
        OsTestFailAlloc(0);
        EXPECT_EQ(link != nullptr, n > kBlocks) << n;
        CanLinkDestroy(link);
        EXPECT_EQ(OsTestLiveBlocks(), live) << n;
    }
    FreeFrameList(list);
}

}  // namespace
