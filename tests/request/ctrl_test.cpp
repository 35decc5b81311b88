// CTRL, CTRLB and LAMP through the request callback.
#include <gtest/gtest.h>

#include "can/recv_thread.h"
#include "request_fixture.h"

namespace {

// The one definition ties its state to lamp 5, which the last test drives through UpdateLamp. It
// is filled in before Prepare, like the definitions in the other tests.
class CtrlAreas : public ::testing::Test {
protected:
    RequestFixture f;
    void SetUp() override {
        FrameDef *d = f.Add({"CDATA:W0", 0, 2});
        d->OpLampBitNo = 5;
        d->OpLampBitType = 1;
        f.Prepare();
    }
};

// The area keeps two separate values: the bit, reached as X0, and the word, reached as W0 or D0.
// Each request serves a single value, so words after the first stay as they were.
TEST_F(CtrlAreas, CtrlBitAndWord) {
    uint16_t w[3] = {5, 0x7777, 0x7777};
    EXPECT_EQ(f.Request("CTRL:X0", 1, w, 1), 1);
    EXPECT_EQ(f.state.CtrlBit.load(), 5u) << "stored as given";
    w[0] = 0;
    EXPECT_EQ(f.Request("CTRL:X0", 0, w, 3), 1);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[1], 0x7777) << "one word whatever the count";

    w[0] = 0xFFFF;
    EXPECT_EQ(f.Request("CTRL:W0", 1, w, 1), 1);
    w[0] = 0;
    EXPECT_EQ(f.Request("CTRL:D0", 0, w, 1), 1);
    EXPECT_EQ(w[0], 0xFFFF);
    EXPECT_EQ(f.state.CtrlBit.load(), 5u) << "the word is not the bit";

    // Other offsets, bits and types in this area are refused in both directions. The letter s
    // reaches the same area code as CTRL.
    for (const char *addr : {"CTRL:W1", "CTRL:X0.1", "s:B1"}) {
        w[0] = 0x1234;
        EXPECT_EQ(f.Request(addr, 0, w, 1), 0) << addr;
        EXPECT_EQ(f.Request(addr, 1, w, 1), 0) << addr;
        EXPECT_EQ(w[0], 0x1234) << addr;
    }
    // The stored 0xFFFF reads back as -1, which also shows that none of the refused writes of
    // 0x1234 got through.
    EXPECT_EQ(f.state.CtrlWord.load(), -1);
}

TEST_F(CtrlAreas, ByteReadsAreCutAtTheTableEnd) {
    // Six cells, 250 to 255, are left in the table for a read of ten, so the last four words must
    // keep their fill value.
    for (int i = 250; i < 256; ++i) f.ctrl[i] = (i % 2) ? 1 : 0;
    uint16_t w[10];
    for (uint16_t &x : w) x = 0x5555;
    EXPECT_EQ(f.Request("CTRLB:X250", 0, w, 10), 1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(w[i], (250 + i) % 2) << i;
    for (int i = 6; i < 10; ++i) EXPECT_EQ(w[i], 0x5555) << i;

    w[0] = 0x5555;
    EXPECT_EQ(f.Request("CTRLB:X300", 0, w, 1), 0);
    EXPECT_EQ(w[0], 0x5555);
    w[0] = 1;
    EXPECT_EQ(f.Request("CTRLB:X300", 1, w, 1), 1) << "a write beyond the table is not a failure";
    // Only the first of the three cells exists; the other two are dropped and the answer is still
    // 1.
    EXPECT_EQ(f.Request("CTRLB:X255", 1, w, 3), 1);
    EXPECT_EQ(f.ctrl[255].load(), 1);
}

// A bit address packs as address * 16 + bit, so X3.2 becomes 50, which is not a multiple of 16 and
// names no cell. W3 and B3 fail on the type instead.
TEST_F(CtrlAreas, ByteAddressesMustBeWholeBitWords) {
    uint16_t w[1] = {1};
    for (const char *addr : {"CTRLB:X3.2", "CTRLB:W3", "LAMP:X3.1", "LAMP:B3"}) {
        EXPECT_EQ(f.Request(addr, 0, w, 1), 0) << addr;
        EXPECT_EQ(f.Request(addr, 1, w, 1), 0) << addr;
    }
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(f.ctrl[i].load(), 0) << i;
        EXPECT_EQ(f.lamp[i].load(), 0) << i;
    }
}

TEST_F(CtrlAreas, ByteWritesStoreZeroOrOne) {
    // 0x8000 has a zero low byte, so plain narrowing to a byte would store 0 rather than 1. Cell 5
    // starts at 1 to make the written 0 visible.
    uint16_t w[3] = {7, 0, 0x8000};
    f.ctrl[5] = 1;
    EXPECT_EQ(f.Request("CTRLB:X4", 1, w, 3), 1);
    EXPECT_EQ(f.ctrl[4].load(), 1);
    EXPECT_EQ(f.ctrl[5].load(), 0);
    EXPECT_EQ(f.ctrl[6].load(), 1);
    EXPECT_EQ(f.lamp[4].load(), 0) << "CTRLB and LAMP are separate tables";
}

TEST_F(CtrlAreas, LampWrittenByTheHostHoldsUntilTheNextSuccess) {
    uint16_t w[1] = {1};
    EXPECT_EQ(f.Request("LAMP:X5", 1, w, 1), 1);
    w[0] = 0;
    EXPECT_EQ(f.Request("LAMP:X5", 0, w, 1), 1);
    EXPECT_EQ(w[0], 1);
    // Lamp 5 belongs to this definition, and a successful result puts it back to 0 over the host's
    // value. Control byte 5 has the same number but is not involved.
    UpdateLamp(f.link, f.defs[0], 1);
    EXPECT_EQ(f.Request("LAMP:X5", 0, w, 1), 1);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(f.ctrl[5].load(), 0);
}

}  // namespace
