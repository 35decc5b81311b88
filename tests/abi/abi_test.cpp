// The driver library loaded as a host loads it. Every record is laid out
// from the documented byte offsets (tests/support/host_records.h), never
// from the driver's own headers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "adapters/virtual/vbus_peer.h"
#include "tests/support/host_library.h"
#include "tests/support/host_records.h"

namespace {

using host::Device;

// Drives the built driver as a host does: a test fills a Device record, calls PlcInit through
// Start, then compares the record's fields and the printed line with what is expected. The other
// callbacks are reached through the slots that a start copies into the record, so a start has to
// come before Stop or a request. One instance runs at a time, so a test that gets one running has
// to stop it before the next can start. The frame list value is a marker, compared to see whose
// list the record holds.
void *const kHostFrameList = reinterpret_cast<void *>(static_cast<uintptr_t>(0x5A5A0010u));

struct Started {
    int32_t result;
    std::string line;
};

Started Start(Device &d, bool withParam = true) {
    host::StdoutCapture capture;
    int32_t r = host::BuiltLibrary().PlcInit()(d.DevicePtr(), withParam ? d.ParamPtr() : nullptr);
    return {r, capture.Take()};
}

// Calls slot 1 of the device's own record, so a start must have copied that slot first, even one
// that failed.
int32_t Stop(Device &d) { return reinterpret_cast<host::StopFn>(d.Slot(1))(d.DevicePtr(), 0); }

Device &WithFixture(Device &d) {
    d.SetPortName(u"CAN1");
    d.SetProtocolDir(std::string(HMICAN_ABI_DATA) + "/user");
    d.dev.PutPtr(host::DEV_FRAMELIST, kHostFrameList);
    return d;
}

// Polls every 10 ms and looks once more after the last sleep, so a change during that sleep still
// counts. With ms at 0 it looks once.
bool WaitFor(bool (*done)(), int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

bool ChannelStarted() { return VbusChannelState() == 3; }
bool ChannelClosed() { return VbusChannelState() == 0; }

TEST(Abi, LibraryLoadsAndExportsPlcInit) {
    ASSERT_TRUE(host::BuiltLibrary().Loaded());
    ASSERT_NE(host::BuiltLibrary().PlcInit(), nullptr);
}

// Slots copied for each host callback size; the area beyond them keeps the
// host's bytes. A start without InitParam fails after the copy.
TEST(Abi, CallbackCopyFollowsTheSizeWord) {
    struct Case {
        uint32_t size;
        int slots;
    };
    // The counts follow size / 4 - 1, kept between 0 and 9: 40 gives 9, 64 would give 15 and stops
    // at 9, 24 gives 5, and 2 and 3 must not wrap below zero.
    const Case cases[] = {{40, 9}, {64, 9}, {24, 5}, {8, 1}, {2, 0}, {3, 0}};
    for (const Case &c : cases) {
        Device d;
        WithFixture(d);
        std::memset(d.dev.bytes + host::DEV_CALLBACKS, 0xAB, host::SLOTS * sizeof(void *) + 4);
        d.dev.Put32(host::DEV_CALLBACK_SIZE, static_cast<int32_t>(c.size));
        Started s = Start(d, false);
        EXPECT_EQ(s.result, 0);
        for (int i = 1; i <= host::SLOTS; ++i) {
            void *slot = d.Slot(i);
            bool untouched = true;
            for (size_t b = 0; b < sizeof(void *); ++b) {
                if (d.dev.bytes[host::DEV_CALLBACKS + (i - 1) * sizeof(void *) + b] != 0xAB) untouched = false;
            }
            if (i > c.slots) {
                EXPECT_TRUE(untouched) << "size " << c.size << " slot " << i;
            } else if (i <= 5) {
                EXPECT_NE(slot, nullptr) << "size " << c.size << " slot " << i;
                // Non-null alone proves nothing, since the 0xAB pattern is non-null too.
                EXPECT_FALSE(untouched) << "size " << c.size << " slot " << i;
            } else {
                // Slots 6 to 9 are copied as null, which differs from being left alone: at size 40
                // they are zero, at size 24 they still hold 0xAB.
                EXPECT_EQ(slot, nullptr) << "size " << c.size << " slot " << i;
            }
        }
        // The word after the nine slots is the host's.
        EXPECT_EQ(d.dev.bytes[host::DEV_CALLBACKS + host::SLOTS * sizeof(void *)], 0xAB);
        if (c.slots >= 3) {
            EXPECT_EQ(d.Slot(2), d.Slot(3));
        }
    }
}

// The start fails, yet the copied slots can be called. The result is 0 or 1 and not the word
// itself: 0xFFFFFFFF gives 1, and the other two arguments, set against the first in the first two
// calls, change nothing.
TEST(Abi, CheckCallbacksLookAtTheFirstWordOnly) {
    Device d;
    WithFixture(d);
    ASSERT_EQ(Start(d, false).result, 0);
    for (int slot : {2, 3}) {
        auto check = reinterpret_cast<host::CheckFn>(d.Slot(slot));
        EXPECT_EQ(check(0, 1, 1), 0);
        EXPECT_EQ(check(1, 0, 0), 1);
        EXPECT_EQ(check(0xFFFFFFFFu, 0, 0), 1);
    }
    EXPECT_EQ(d.Running(), 0);
    EXPECT_EQ(d.Context(), nullptr);
}

// Both failures come after the startup line is printed, so the line is expected even though the
// result is 0.
TEST(Abi, FailedStartsPutTheHostsFrameListBack) {
    struct Case {
        const char *what;
        bool param;
        const char *dir;
    };
    const Case cases[] = {{"no InitParam", false, "user"}, {"no protocol file", true, "missing"}};
    for (const Case &c : cases) {
        Device d;
        WithFixture(d);
        d.SetProtocolDir(std::string(HMICAN_ABI_DATA) + "/" + c.dir);
        Started s = Start(d, c.param);
        EXPECT_EQ(s.result, 0) << c.what;
        EXPECT_EQ(s.line, "Can=can1:\r\n") << c.what;
        EXPECT_EQ(d.Running(), 0) << c.what;
        EXPECT_EQ(d.Started(), 0) << c.what;
        EXPECT_EQ(d.PortActive(), 0) << c.what;
        EXPECT_EQ(d.Context(), nullptr) << c.what;
        EXPECT_EQ(d.FrameList(), kHostFrameList) << c.what;
        EXPECT_EQ(Stop(d), 0) << c.what;  // nothing runs: nothing changes
        EXPECT_EQ(d.FrameList(), kHostFrameList) << c.what;
    }
    EXPECT_EQ(host::BuiltLibrary().PlcInit()(nullptr, nullptr), 0);
}

// A long port name: DeviceName holds its first 64 bytes (unterminated) and
// the line shows exactly those, lower-cased. The host's record holds at most
// 67 units and a terminator.
TEST(Abi, StartupLineShowsTheFirst64BytesOfTheName) {
    // The 67 units run A to Z and round again. Index 63 is 'l' (63 % 26 = 11), the last one shown;
    // 'm', 'n' and 'o' at 64 to 66 are cut.
    std::u16string name;
    std::string lower;
    for (int i = 0; i < 67; ++i) {
        name += static_cast<char16_t>(u'A' + i % 26);
        lower += static_cast<char>('a' + i % 26);
    }
    Device d;
    WithFixture(d);
    d.SetPortName(name);
    Started s = Start(d, false);
    EXPECT_EQ(s.line, "Can=" + lower.substr(0, 64) + ":\r\n");
}

TEST(Abi, StartRunStopAndStartAgain) {
    Device d;
    WithFixture(d);
    d.SetBaudRate(250000);
    for (int round = 0; round < 2; ++round) {
        Started s = Start(d);
        ASSERT_EQ(s.result, 1) << "round " << round;
        EXPECT_EQ(s.line, "Can=can1:\r\n");
        EXPECT_EQ(d.Running(), 1);
        EXPECT_EQ(d.Started(), 1);
        EXPECT_EQ(d.PortActive(), 1);
        EXPECT_NE(d.Context(), nullptr);
        EXPECT_NE(d.FrameList(), nullptr);
        EXPECT_NE(d.FrameList(), kHostFrameList);
        ASSERT_TRUE(WaitFor(ChannelStarted, 5000));
        EXPECT_EQ(VbusChannelBitrate(), 250u);

        // A request of an area nobody serves answers 1 while running.
        auto request = reinterpret_cast<host::RequestFn>(d.Slot(4));
        uint16_t words[4] = {};
        // Area 77 in bits 16 to 23, the type letter in bits 8 to 15 and station 1 in the low byte:
        // 0xFF4D5701.
        const uint32_t otherArea = 0xFF000000u | (77u << 16) | ('W' << 8) | 1u;
        EXPECT_EQ(request(d.DevicePtr(), otherArea, 0, 0, words, 1, 0), 1);

        EXPECT_EQ(Stop(d), 1);
        EXPECT_EQ(d.Running(), 0);
        EXPECT_EQ(d.Started(), 1);
        EXPECT_EQ(d.PortActive(), 1);
        EXPECT_EQ(d.Context(), nullptr);
        EXPECT_EQ(d.FrameList(), kHostFrameList);
        // Checked without a wait: the channel has to be closed by the time stop returns.
        EXPECT_TRUE(ChannelClosed());
        EXPECT_EQ(request(d.DevicePtr(), otherArea, 0, 0, words, 1, 0), 0);
        EXPECT_EQ(Stop(d), 0);
        // Stop leaves this flag at 1; cleared here, it shows in the next round that the start sets
        // it.
        d.port.Put32(host::PORT_ACTIVE, 0);
    }
}

TEST(Abi, OnlyOneInstanceRuns) {
    Device a, b;
    WithFixture(a);
    WithFixture(b);
    ASSERT_EQ(Start(a).result, 1);
    void *context = a.Context();
    void *list = a.FrameList();

    // The same descriptor again: refused, nothing changed.
    a.dev.Put32(host::DEV_CALLBACK_SIZE, 8);
    // A size word of 8 covers slot 1 alone (8 / 4 - 1), so slot 2, zeroed here, has to stay null.
    // Slot 1 is kept because the stop below is read from it.
    std::memset(a.dev.bytes + host::DEV_CALLBACKS + sizeof(void *), 0, sizeof(void *));
    EXPECT_EQ(Start(a).result, 0);
    EXPECT_EQ(a.Slot(2), nullptr);
    EXPECT_EQ(a.Context(), context);
    EXPECT_EQ(a.FrameList(), list);
    EXPECT_EQ(a.Running(), 1);

    // Another descriptor while this one runs: refused, its record untouched.
    Started second = Start(b);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.line, "");
    EXPECT_EQ(b.Slot(1), nullptr);
    EXPECT_EQ(b.Context(), nullptr);
    EXPECT_EQ(b.FrameList(), kHostFrameList);
    EXPECT_EQ(b.Running(), 0);

    // A stop for b, which has nothing running, leaves a alone.
    auto stop = reinterpret_cast<host::StopFn>(a.Slot(1));
    // b's own slot 1 is null, so the stop is called through a's.
    EXPECT_EQ(stop(b.DevicePtr(), 0), 0);
    EXPECT_EQ(stop(nullptr, 0), 0);
    EXPECT_EQ(a.Running(), 1);
    EXPECT_EQ(a.Context(), context);

    // Once a has stopped, b may start.
    EXPECT_EQ(stop(a.DevicePtr(), 0), 1);
    ASSERT_EQ(Start(b).result, 1);
    EXPECT_EQ(Stop(b), 1);
}

}  // namespace
