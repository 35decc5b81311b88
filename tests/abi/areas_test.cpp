// One request per address area through the exported callbacks, as a host
// makes them: its parser's record (literal offsets) converted by slot 5,
// then reads and writes through slot 4. Frames are observed and answered by
// a peer on the virtual bus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "adapters/virtual/vbus_peer.h"
#include "tests/support/host_library.h"
#include "tests/support/host_records.h"

namespace {

using host::Device;

using Parsed = host::ParsedAddress;

class Areas : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host::BuiltLibrary().Loaded());
        d.SetPortName(u"CAN1");
        d.SetProtocolDir(std::string(HMICAN_ABI_DATA) + "/user");
        d.dev.Put32(host::DEV_DEFAULT_STATION, 258);
        peer = VbusPeerOpen();
        ASSERT_GT(peer, 0);
        host::StdoutCapture quiet;
        ASSERT_EQ(host::BuiltLibrary().PlcInit()(d.DevicePtr(), d.ParamPtr()), 1);
        quiet.Take();
        // Requests are served once the receive thread has the adapter open.
        for (int i = 0; i < 500 && VbusChannelState() != 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(VbusChannelState(), 3);
        // The thread creates its table of received frames right after the
        // channel start; until then a data-area request is answered with
        // nothing done, which a host cannot tell apart.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void TearDown() override {
        if (d.Running()) {
            EXPECT_EQ(reinterpret_cast<host::StopFn>(d.Slot(1))(d.DevicePtr(), 0), 1);
        }
        if (peer > 0) VbusPeerClose(peer);
    }

    uint64_t Convert(const Parsed &p) {
        return reinterpret_cast<host::ConvertFn>(d.Slot(5))(d.DevicePtr(), p.bytes);
    }
    int32_t Request(const Parsed &p, int32_t direction, uint16_t *words, int32_t count) {
        uint64_t a = Convert(p);
        return reinterpret_cast<host::RequestFn>(d.Slot(4))(d.DevicePtr(), static_cast<uint32_t>(a),
                                                           static_cast<uint32_t>(a >> 32), direction, words,
                                                           count, 0);
    }
    int32_t Write(const Parsed &p, uint16_t value) { return Request(p, 1, &value, 1); }
    int32_t Read(const Parsed &p, uint16_t *value) { return Request(p, 0, value, 1); }

    Device d;
    int peer = 0;
};

TEST_F(Areas, ConversionPacksStationTypeAreaAndAddress) {
    // No station named: the low 8 bits of DefaultStation 258.
    EXPECT_EQ(Convert(Parsed("CDATA", 'W', 100)), (100ull << 32) | 0xFF630000u | ('W' << 8) | 2u);
    EXPECT_EQ(Convert(Parsed("cdata", 'X', 12, 7, 3)), ((12ull * 16 + 3) << 32) | 0xFF630000u | ('X' << 8) | 7u);
    EXPECT_EQ(Convert(Parsed("NOSUCH", 'W', 1)), ~0ull);
    EXPECT_EQ(reinterpret_cast<host::ConvertFn>(d.Slot(5))(nullptr, Parsed("CDATA", 'W', 1).bytes), ~0ull);
}

TEST_F(Areas, CtrlCtrlbAndLampKeepWhatTheHostWrites) {
    uint16_t v = 0;
    EXPECT_EQ(Write(Parsed("CTRL", 'W', 0), 0x1234), 1);
    EXPECT_EQ(Read(Parsed("CTRL", 'W', 0), &v), 1);
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(Write(Parsed("CTRL", 'X', 0), 5), 1);
    EXPECT_EQ(Read(Parsed("CTRL", 'X', 0), &v), 1);
    EXPECT_EQ(v, 1);

    EXPECT_EQ(Write(Parsed("CTRLB", 'X', 3), 9), 1);
    EXPECT_EQ(Read(Parsed("CTRLB", 'X', 3), &v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(Write(Parsed("LAMP", 'X', 5), 1), 1);
    v = 7;
    EXPECT_EQ(Read(Parsed("LAMP", 'X', 5), &v), 1);
    EXPECT_EQ(v, 1);
}

TEST_F(Areas, StatusAreasSendTheAdHocFrame) {
    const uint16_t id[4] = {0x81, 0x01, 0, 0};
    const uint16_t data[2] = {0x11, 0x22};
    EXPECT_EQ(Request(Parsed("CSID", 'B', 0), 1, const_cast<uint16_t *>(id), 4), 1);
    EXPECT_EQ(Request(Parsed("CSBYTE", 'B', 0), 1, const_cast<uint16_t *>(data), 2), 1);
    EXPECT_EQ(Write(Parsed("CSLEN", 'B', 0), 2), 1);
    EXPECT_EQ(Write(Parsed("RFLAG", 'B', 0), 0), 1);
    EXPECT_EQ(Write(Parsed("EFLAG", 'B', 0), 0), 1);
    EXPECT_EQ(Write(Parsed("SFLAG", 'B', 0), 1), 1);
    CanMsg msg{};
    ASSERT_EQ(VbusPeerRecv(peer, &msg, 2000), 1);
    EXPECT_EQ(msg.Id, 0x181u);
    EXPECT_EQ(msg.Remote, 0);
    EXPECT_EQ(msg.Extended, 0);
    ASSERT_EQ(msg.Len, 2);
    EXPECT_EQ(msg.Data[0], 0x11);
    EXPECT_EQ(msg.Data[1], 0x22);
    uint16_t v = 0;
    EXPECT_EQ(Read(Parsed("SFLAG", 'B', 0), &v), 1);
    EXPECT_EQ(v, 1);
}

TEST_F(Areas, CdataReadSendsTheRequestAndDecodesTheAnswer) {
    // The device's last answer: bytes 5 and 6 carry the word, low byte first.
    CanMsg answer{};
    answer.Id = 0x581;
    answer.Len = 8;
    answer.Data[4] = 0x34;
    answer.Data[5] = 0x12;
    ASSERT_EQ(VbusPeerSend(peer, &answer), 1);

    // Until the receive thread has stored it, the read has no answer (0).
    uint16_t v = 0;
    int32_t r = 0;
    for (int i = 0; i < 300 && r != 1; ++i) {
        r = Read(Parsed("CDATA", 'W', 0), &v);
        if (r != 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(v, 0x1234);
    CanMsg sent{};
    ASSERT_EQ(VbusPeerRecv(peer, &sent, 2000), 1);
    EXPECT_EQ(sent.Id, 0x601u);
    EXPECT_EQ(sent.Data[0], 0x40);
}

// The lamp of a definition follows its data-area steps: a read lowers it when
// the device answered in time and raises it when the device stayed silent; a
// write that went out lowers it; a write the driver refused (a slave
// definition the device has not asked) leaves it as the host set it. Each
// lamp starts from the opposite value, written through the LAMP area, so
// that only the step can have changed it.
TEST_F(Areas, CdataStepsSetTheirLampsSeenThroughTheLampArea) {
    // The device answers its 0x603 requests at once and ignores 0x604.
    const int device = VbusPeerOpen();
    ASSERT_GT(device, 0);
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        CanMsg m{};
        while (!stop) {
            if (VbusPeerRecv(device, &m, 20) != 1 || m.Id != 0x603) continue;
            CanMsg answer{};
            answer.Id = 0x583;
            answer.Len = 8;
            answer.Data[0] = 0x34;
            answer.Data[1] = 0x12;
            VbusPeerSend(device, &answer);
        }
    });

    struct Case {
        const char *what;
        uint32_t address;
        int32_t direction;
        uint32_t lamp;
        uint16_t before;
        int32_t answer;
        uint16_t after;
    };
    const Case cases[] = {
        {"read answered", 30, 0, 10, 1, 1, 0},
        {"read timed out", 40, 0, 11, 0, 0, 1},
        {"write sent", 50, 1, 12, 1, 1, 0},
        {"slave write unasked", 60, 1, 13, 1, 0, 1},
    };
    for (const Case &c : cases) {
        const Parsed lamp("LAMP", 'X', c.lamp);
        uint16_t v = 0xFFFF;
        ASSERT_EQ(Write(lamp, c.before), 1) << c.what;
        ASSERT_EQ(Read(lamp, &v), 1) << c.what;
        ASSERT_EQ(v, c.before) << c.what;

        uint16_t word = 0x5555;
        EXPECT_EQ(Request(Parsed("CDATA", 'W', c.address), c.direction, &word, 1), c.answer) << c.what;
        if (c.direction == 0 && c.answer == 1) {
            EXPECT_EQ(word, 0x1234) << c.what;
        }
        v = 0xFFFF;
        EXPECT_EQ(Read(lamp, &v), 1) << c.what;
        EXPECT_EQ(v, c.after) << c.what;
    }
    stop = true;
    answering.join();
    VbusPeerClose(device);
}

}  // namespace
