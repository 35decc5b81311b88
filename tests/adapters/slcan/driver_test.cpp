// The driver as a host loads it, on the slcan backend, against the device
// emulator: a CDATA read answered by the device and a write that the device
// acknowledges, with the demo's protocol file. On Windows (under Wine) the
// emulator sits behind a COM port and a TCP port that the test's runner
// (wine_com_test.py) set up; the adapter's own frames and its refusals are
// checked there too, as the Linux backend test does on Linux.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapters/adapter_tools.h"
#include "tests/support/host_library.h"
#include "tests/support/host_records.h"
#include "tests/adapters/slcan/test_frames.h"
#if !defined(_WIN32)
#include "tests/adapters/slcan/device_process.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The demo pump: speed 1200 rpm on 581 (bytes 5 and 6, low byte first);
// setpoint writes on 602 acknowledged on 582 with the ACKData.
const std::vector<std::string> kDeviceArgs = {"--echo", "--answer", "601:581#43002000B0040000",
                                              "--answer", "602:582#6001200000000000"};

// The port part of the setting: "COM7" / "tcp:..." from the runner on
// Windows; on Linux an emulator of this test's own. Empty: not available.
std::string DevicePort(bool tcp) {
#if defined(_WIN32)
    const char *port = std::getenv(tcp ? "HMICAN_SLCAN_TCP" : "HMICAN_SLCAN_COM");
    return port ? port : "";
#else
    static std::unique_ptr<DeviceProcess> dev[2];
    if (!dev[tcp]) {
        std::vector<std::string> args = kDeviceArgs;
        args.insert(args.begin(), tcp ? "--tcp" : "--pty");
        dev[tcp] = std::make_unique<DeviceProcess>(args);
    }
    return dev[tcp]->Port();
#endif
}

// The host parser's 64-byte record: Type at 2, Station at 5, Bit at 6,
// Address at 8, AreaName at 16.
struct Parsed {
    uint8_t bytes[64] = {};
    Parsed(const char *area, char type, uint32_t address) {
        bytes[2] = static_cast<uint8_t>(type);
        bytes[6] = 255;
        std::memcpy(bytes + 8, &address, 4);
        std::memcpy(bytes + 16, area, std::strlen(area));
    }
};

class SlcanDriver : public ::testing::Test {
protected:
    void TearDown() override {
        if (d.Running()) {
            EXPECT_EQ(reinterpret_cast<host::StopFn>(d.Slot(1))(d.DevicePtr(), 0), 1);
        }
        AdapterSetBus(nullptr);
    }
    int32_t Request(const Parsed &p, int32_t direction, uint16_t *word) {
        const uint64_t a = reinterpret_cast<host::ConvertFn>(d.Slot(5))(d.DevicePtr(), p.bytes);
        return reinterpret_cast<host::RequestFn>(d.Slot(4))(d.DevicePtr(), static_cast<uint32_t>(a),
                                                           static_cast<uint32_t>(a >> 32), direction, word, 1, 0);
    }
    // Reads until the driver answers 1 with the expected word, bounded: its
    // receive thread opens the adapter after PLC_Init returns, and until the
    // thread is ready a read is answered without anything done.
    int32_t ReadUntil(const Parsed &p, uint16_t expected, uint16_t *word) {
        int32_t r = 0;
        const auto end = Clock::now() + std::chrono::seconds(10);
        do {
            r = Request(p, 0, word);
            if (r == 1 && *word == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < end);
        return r;
    }
    host::Device d;
};

TEST_F(SlcanDriver, CdataReadAndAcknowledgedWrite) {
    const std::string port = DevicePort(false);
    if (port.empty()) GTEST_SKIP() << "skipped: no slcan device (the runner sets HMICAN_SLCAN_COM)";
    ASSERT_TRUE(host::BuiltLibrary().Loaded());
    ASSERT_EQ(AdapterSetBus(("slcan:" + port).c_str()), 1u) << AdapterLastError();
    d.SetPortName(u"CAN1");
    d.SetBaudRate(250000);
    d.SetProtocolDir(HMICAN_DEMO_DIR);
    host::StdoutCapture quiet;
    ASSERT_EQ(host::BuiltLibrary().PlcInit()(d.DevicePtr(), d.ParamPtr()), 1);
    quiet.Take();

    uint16_t speed = 0;
    EXPECT_EQ(ReadUntil(Parsed("CDATA", 'W', 100), 1200, &speed), 1) << AdapterLastError();
    EXPECT_EQ(speed, 1200);

    uint16_t setpoint = 777;
    EXPECT_EQ(Request(Parsed("CDATA", 'W', 200), 1, &setpoint), 1);
    // The read-back answers the value written once the device's
    // acknowledgement has come and equals the ACKData.
    uint16_t back = 0;
    EXPECT_EQ(ReadUntil(Parsed("CDATA", 'W', 200), 777, &back), 1);
    EXPECT_EQ(back, 777);
}

#if defined(_WIN32)
bool ReceiveOne(CanMsg *out) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end)
        if (AdapterReceive(2, 0, 0, out, 1, 100) == 1) return true;
    return false;
}

class SlcanPort : public ::testing::TestWithParam<bool> {};

TEST_P(SlcanPort, FramesOfEveryKindBothWays) {
    const std::string port = DevicePort(GetParam());
    if (port.empty()) GTEST_SKIP() << "skipped: no slcan device (the runner sets HMICAN_SLCAN_COM/_TCP)";
    const CanChannelConfig config{{0, 0, 0, 0, 1000, 0}};
    ASSERT_EQ(AdapterSetBus(("slcan:" + port).c_str()), 1u) << AdapterLastError();
    ASSERT_TRUE(AdapterOpen(2, 0, 0) && AdapterInit(2, 0, 0, &config) && AdapterStart(2, 0, 0)) << AdapterLastError();
    const CanMsg frames[] = {Frame(0x123, false, false, {}),
                             Frame(0x7FF, false, false, {1, 2, 3, 4, 5, 6, 7, 8}),
                             Frame(0x1FFFFFFF, true, false, {0xC0, 0xC1, 0xC2}),
                             Frame(0x100, true, false, {8, 7, 6, 5, 4, 3, 2, 1}),
                             Frame(0x601, false, true, {0, 0, 0, 0, 0, 0, 0, 0}),
                             Frame(0x18DA10F1, true, true, {0, 0})};
    for (const CanMsg &m : frames) {
        EXPECT_EQ(AdapterTransmit(2, 0, 0, &m, 1), 1u) << AdapterLastError();
        CanMsg back{};
        ASSERT_TRUE(ReceiveOne(&back)) << Line(m);
        EXPECT_TRUE(Same(back, m)) << "sent " << Line(m) << ", received " << Line(back);
    }
    AdapterReset(2, 0, 0);
    AdapterClose(2, 0);
    AdapterSetBus(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Slcan, SlcanPort, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "tcp" : "com"; });

TEST(SlcanWindows, BadPortsAndTheirReasons) {
    const std::string regular = std::string(HMICAN_DEMO_DIR) + "/UserProtoInfo.xml";
    const struct {
        std::string setting;
        const char *reason;
    } cases[] = {
        {"slcan:COM199", "cannot open COM199"},
        {"slcan:Z:" + regular, "is not a serial port"},
        {"slcan:tcp:127.0.0.1:1", "cannot connect to 127.0.0.1:1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AdapterSetBus(c.setting.c_str()) && AdapterOpen(2, 0, 0), 0u) << c.setting;
        EXPECT_NE(std::string(AdapterLastError()).find(c.reason), std::string::npos)
            << c.setting << ": " << AdapterLastError();
        AdapterClose(2, 0);
    }
    AdapterSetBus(nullptr);
}
#endif

}  // namespace
