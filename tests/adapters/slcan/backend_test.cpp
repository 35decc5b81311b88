// The slcan backend through the adapter library's operations, against the
// device emulator on a pty and over TCP: the commands it sends, frames of
// every kind both ways, many senders at once, stop's wake, and a table of bad
// settings and bad traffic with the reason each one gives.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapters/adapter_tools.h"
#include "tests/adapters/slcan/device_process.h"
#include "tests/adapters/slcan/test_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<CanMsg> EveryKind() {
    std::vector<CanMsg> v;
    for (uint8_t n = 0; n <= 8; n++) {
        std::vector<uint8_t> d;
        for (uint8_t i = 0; i < n; i++) d.push_back(static_cast<uint8_t>(0xA0 + i));
        v.push_back(Frame(0x100 + n, false, false, d));
    }
    v.push_back(Frame(0x7FF, false, false, {0xFF}));
    v.push_back(Frame(0x1FFFFFFF, true, false, {1, 2, 3, 4, 5, 6, 7, 8}));
    v.push_back(Frame(0x18DAF110, true, false, {}));
    v.push_back(Frame(0x601, false, true, {0, 0, 0, 0, 0, 0, 0, 0}));
    v.push_back(Frame(0x18DA10F1, true, true, {0, 0}));
    return v;
}

CanChannelConfig Config(uint32_t kbit) {
    CanChannelConfig c{};
    c.Word[4] = kbit;
    return c;
}

// One frame within ms, or nothing.
bool ReceiveOne(CanMsg *out, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        int32_t n = AdapterReceive(2, 0, 0, out, 1, 100);
        if (n == 1) return true;
        if (n < 0) return false;
    }
    return false;
}

// The channel on an emulator, opened as the driver opens it.
class SlcanChannel : public ::testing::Test {
protected:
    void TearDown() override {
        AdapterReset(2, 0, 0);
        AdapterClose(2, 0);
        AdapterSetBus(nullptr);
    }
    bool StartOn(DeviceProcess &dev, uint32_t kbit = 500, const std::string &options = "") {
        if (!dev.Started()) return false;
        const std::string setting = "slcan:" + dev.Port() + options;
        const CanChannelConfig config = Config(kbit);
        return AdapterSetBus(setting.c_str()) && AdapterOpen(2, 0, 0) && AdapterInit(2, 0, 0, &config) &&
               AdapterStart(2, 0, 0);
    }
};

struct Transport {
    const char *name;
    std::vector<std::string> args;
};

class EveryTransport : public SlcanChannel, public ::testing::WithParamInterface<Transport> {};

TEST_P(EveryTransport, FramesOfEveryKindBothWays) {
    std::vector<std::string> args = GetParam().args;
    args.push_back("--echo");
    DeviceProcess dev(args);
    ASSERT_TRUE(StartOn(dev, 250)) << AdapterLastError();
    // Close first (the channel may be open from before), the rate, open.
    EXPECT_TRUE(dev.Expect("cmd C"));
    EXPECT_TRUE(dev.Expect("cmd S5"));
    EXPECT_TRUE(dev.Expect("cmd O"));
    for (const CanMsg &m : EveryKind()) {
        AdapterTransmit(2, 0, 0, &m, 1);
        EXPECT_TRUE(dev.Expect("rx " + Line(m))) << Line(m);
        CanMsg back;
        ASSERT_TRUE(ReceiveOne(&back, 5000)) << Line(m);
        EXPECT_TRUE(Same(back, m)) << "sent " << Line(m) << ", received " << Line(back);
    }
    // Frames the emulator starts itself, and the z/Z acknowledgements of
    // every frame above, never reached the driver as frames.
    dev.Tell("frame T0000ABCD2BEEF");
    CanMsg m;
    ASSERT_TRUE(ReceiveOne(&m, 5000));
    EXPECT_TRUE(Same(m, Frame(0xABCD, true, false, {0xBE, 0xEF}))) << Line(m);
    EXPECT_EQ(AdapterReceive(2, 0, 0, &m, 1, 50), 0);
    uint32_t dropped = 9, rejected = 9;
    AdapterBusCounters(&dropped, &rejected);
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(rejected, 0u);

    AdapterReset(2, 0, 0);
    EXPECT_TRUE(dev.Expect("cmd C"));
}

INSTANTIATE_TEST_SUITE_P(Slcan, EveryTransport,
                         ::testing::Values(Transport{"pty", {"--pty"}},
                                           Transport{"pty_timestamps", {"--pty", "--timestamps"}},
                                           Transport{"tcp", {"--tcp"}}),
                         [](const ::testing::TestParamInfo<Transport> &p) { return std::string(p.param.name); });

// One open, several sessions: each start sends the rate of its
// configuration and opens the channel again; frames flow in each session.
TEST_F(SlcanChannel, BitRateCodeFollowsTheConfiguration) {
    const struct {
        uint32_t kbit;
        const char *command;
    } cases[] = {{10, "cmd S0"}, {125, "cmd S4"}, {800, "cmd S7"}, {1000, "cmd S8"}};
    DeviceProcess dev({"--pty", "--echo"});
    ASSERT_TRUE(dev.Started());
    ASSERT_TRUE(AdapterSetBus(("slcan:" + dev.Port()).c_str()) && AdapterOpen(2, 0, 0)) << AdapterLastError();
    for (const auto &c : cases) {
        const CanChannelConfig config = Config(c.kbit);
        ASSERT_TRUE(AdapterInit(2, 0, 0, &config) && AdapterStart(2, 0, 0)) << c.kbit << ": " << AdapterLastError();
        EXPECT_TRUE(dev.Expect(c.command)) << c.kbit;
        EXPECT_TRUE(dev.Expect("cmd O")) << c.kbit;
        const CanMsg m = Frame(c.kbit, false, false, {1, 2});
        AdapterTransmit(2, 0, 0, &m, 1);
        CanMsg back;
        ASSERT_TRUE(ReceiveOne(&back, 5000)) << c.kbit;
        EXPECT_TRUE(Same(back, m)) << c.kbit;
        AdapterReset(2, 0, 0);
        EXPECT_TRUE(dev.Expect("cmd C")) << c.kbit;
    }
}

TEST_F(SlcanChannel, SendersNeverInterleaveWhileReceiveWaits) {
    DeviceProcess dev({"--pty"});
    ASSERT_TRUE(StartOn(dev)) << AdapterLastError();
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        CanMsg m;
        while (!done) AdapterReceive(2, 0, 0, &m, 1, 1000);
    });
    constexpr int kThreads = 8, kEach = 150;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; t++) {
        senders.emplace_back([t] {
            for (int i = 0; i < kEach; i++) {
                CanMsg m = Frame(0x10000u * static_cast<uint32_t>(t + 1) + static_cast<uint32_t>(i), true, false,
                                 {uint8_t(t), uint8_t(i), 0x55, 0xAA, 1, 2, 3, 4});
                AdapterTransmit(2, 0, 0, &m, 1);
            }
        });
    }
    for (std::thread &s : senders) s.join();
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; t++)
        for (int i = 0; i < kEach; i++)
            expected.insert("rx " + Line(Frame(0x10000u * static_cast<uint32_t>(t + 1) + static_cast<uint32_t>(i),
                                               true, false, {uint8_t(t), uint8_t(i), 0x55, 0xAA, 1, 2, 3, 4})));
    std::set<std::string> seen;
    std::vector<std::string> other;
    for (int round = 0; round < 50 && seen.size() < expected.size(); round++) {
        for (const std::string &ev : dev.Drain(100)) {
            if (expected.count(ev))
                seen.insert(ev);
            else if (ev.rfind("rx ", 0) == 0 || ev.rfind("bad ", 0) == 0)
                other.push_back(ev);
        }
    }
    done = true;
    AdapterWake(2, 0, 0);
    receiver.join();
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_TRUE(other.empty()) << other.size() << " lines the emulator read were not sent, e.g. "
                               << (other.empty() ? "" : other[0]);
}

TEST_F(SlcanChannel, WakeEndsAWaitingReceiveAtOnce) {
    DeviceProcess dev({"--pty"});
    ASSERT_TRUE(StartOn(dev)) << AdapterLastError();
    std::atomic<int32_t> result{99};
    const auto t0 = Clock::now();
    std::thread receiver([&] {
        CanMsg m;
        result = AdapterReceive(2, 0, 0, &m, 1, 20000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(AdapterWake(2, 0, 0), 1u);
    receiver.join();
    EXPECT_EQ(result, 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10)) << "the wait was not ended by the wake";
    // With nobody waiting, the next receive answers at once, one time.
    EXPECT_EQ(AdapterWake(2, 0, 0), 1u);
    CanMsg m;
    const auto t1 = Clock::now();
    EXPECT_EQ(AdapterReceive(2, 0, 0, &m, 1, 20000), 0);
    EXPECT_LT(Clock::now() - t1, std::chrono::seconds(10));
}

// Lines a device may send that are not frames for the driver: each is
// dropped and counted, and the frame after them still arrives.
TEST_F(SlcanChannel, BadTrafficIsDroppedAndCounted) {
    DeviceProcess dev({"--pty"});
    ASSERT_TRUE(StartOn(dev)) << AdapterLastError();
    const struct {
        const char *what;
        std::string hex;  // bytes the device sends
        uint32_t rejected;
    } cases[] = {
        {"noise", "0102FF80FE0D", 1},
        {"a CAN FD frame", "643132334631313232333334343535363637373838393941414242434344444545464630300D", 1},
        {"length digit above 8", "74313233393131323233333434353536363737383839390D", 1},
        {"identifier too wide", "74383030300D", 1},
        {"an error report", "46303120450D", 1},
        {"short data", "743132333241410D", 1},
        {"an overlong line", std::string(400, '4') + "0D", 1},
        {"an endless line, ended by BEL", std::string(2000, '3') + "07", 1},
        {"a BEL alone (a refused transmit)", "07", 0},
        {"an acknowledgement", "7A0D5A0D", 0},
    };
    uint32_t rejectedBefore = 0, dropped = 0;
    for (const auto &c : cases) {
        dev.Tell("raw " + c.hex);
        dev.Tell("frame t32111F");
        CanMsg m;
        ASSERT_TRUE(ReceiveOne(&m, 5000)) << c.what;
        EXPECT_TRUE(Same(m, Frame(0x321, false, false, {0x1F}))) << c.what << ": " << Line(m);
        uint32_t rejected = 0;
        AdapterBusCounters(&dropped, &rejected);
        EXPECT_EQ(rejected - rejectedBefore, c.rejected) << c.what;
        rejectedBefore = rejected;
    }
    EXPECT_EQ(dropped, 0u);
}

// The device goes away while the driver waits: receive answers "not
// started" (-1), transmit fails, and the reason says what happened.
TEST_F(SlcanChannel, DeviceThatGoesAway) {
    const struct {
        const char *what;
        std::vector<std::string> args;
        const char *command;
    } cases[] = {
        {"pty closed", {"--pty"}, "hangup"},
        {"TCP closed", {"--tcp"}, "hangup"},
        {"TCP reset", {"--tcp"}, "reset"},
    };
    for (const auto &c : cases) {
        DeviceProcess dev(c.args);
        ASSERT_TRUE(StartOn(dev)) << c.what << ": " << AdapterLastError();
        std::atomic<int32_t> result{99};
        std::thread receiver([&] {
            CanMsg m;
            for (int i = 0; i < 10 && (result = AdapterReceive(2, 0, 0, &m, 1, 1000)) >= 0; i++) {
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dev.Tell(c.command);
        dev.Wait();
        receiver.join();
        EXPECT_EQ(result, -1) << c.what;
        CanMsg m = Frame(0x123, false, false, {1});
        EXPECT_EQ(AdapterTransmit(2, 0, 0, &m, 1), 0u) << c.what;
        EXPECT_NE(std::string(AdapterLastError()).find("went away"), std::string::npos)
            << c.what << ": " << AdapterLastError();
        AdapterReset(2, 0, 0);
        AdapterClose(2, 0);
    }
}

std::string TempFile() {
    char path[] = "/tmp/slcan_regular_XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
}

// Settings that cannot work, each with the operation that fails and the
// reason it gives.
TEST_F(SlcanChannel, BadSettingsAndTheirReasons) {
    DeviceProcess dev({"--pty"});
    DeviceProcess refusing({"--pty", "--refuse", "S"});
    ASSERT_TRUE(dev.Started() && refusing.Started());
    // A pty with nobody behind it: a port where no slcan device answers.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string silent = ttyname(slave);
    const std::string regular = TempFile();
    const struct {
        std::string setting;
        uint32_t kbit;
        int failsAt;  // 1 open, 3 start
        const char *reason;
    } cases[] = {
        {"slcan", 500, 1, "no port given"},
        {"slcan:", 500, 1, "no port given"},
        {"slcan:/dev/no-such-port", 500, 1, "cannot open /dev/no-such-port: No such file"},
        {"slcan:/dev/null", 500, 1, "/dev/null is not a serial port"},
        {"slcan:" + regular, 500, 1, "is not a serial port (not a character device)"},
        {"slcan:" + dev.Port() + ",serial=12345", 500, 1, "serial rate 12345"},
        {"slcan:" + dev.Port() + ",speed=9600", 500, 1, "serial=BAUD"},
        {"slcan:tcp:127.0.0.1:1", 500, 1, "cannot connect to 127.0.0.1:1"},
        {"slcan:tcp:127.0.0.1", 500, 1, "tcp:HOST:PORT"},
        {"slcan:" + silent, 500, 1, "no answer to the command C"},
        {"slcan:" + dev.Port(), 750, 3, "750 kbit/s is not a bit rate of slcan"},
        {"slcan:" + dev.Port(), 0, 3, "0 kbit/s is not a bit rate of slcan"},
        {"slcan:" + refusing.Port(), 500, 3, "the device refused the command S6"},
    };
    for (const auto &c : cases) {
        const CanChannelConfig config = Config(c.kbit);
        int failedAt = 0;
        if (!AdapterSetBus(c.setting.c_str()) || !AdapterOpen(2, 0, 0))
            failedAt = 1;
        else if (!AdapterInit(2, 0, 0, &config))
            failedAt = 2;
        else if (!AdapterStart(2, 0, 0))
            failedAt = 3;
        EXPECT_EQ(failedAt, c.failsAt) << c.setting;
        EXPECT_NE(std::string(AdapterLastError()).find(c.reason), std::string::npos)
            << c.setting << ": " << AdapterLastError();
        AdapterReset(2, 0, 0);
        AdapterClose(2, 0);
    }
    close(master);
    close(slave);
    unlink(regular.c_str());
}

// A receive keeps its wait whatever arrives: lines that are no frames,
// without a pause, end it in time as silence does.
TEST_F(SlcanChannel, ReceiveKeepsItsWaitWhileTheDeviceBabbles) {
    DeviceProcess dev({"--pty"});
    ASSERT_TRUE(StartOn(dev)) << AdapterLastError();
    dev.Tell("babble 4000");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CanMsg m;
    const auto t0 = Clock::now();
    EXPECT_EQ(AdapterReceive(2, 0, 0, &m, 1, 100), 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2500)) << "the wait of 100 ms lasted as long as the noise";
    uint32_t rejected = 0;
    AdapterBusCounters(nullptr, &rejected);
    EXPECT_GT(rejected, 0u) << "the noise never arrived";
}

// Stop ends within its bound whether the device answers or not, and a
// start after it is paired with its own answers.
TEST_F(SlcanChannel, StopEndsInTimeAnsweringDeviceOrNot) {
    for (const bool mute : {false, true}) {
        DeviceProcess dev({"--pty", "--echo"});
        ASSERT_TRUE(StartOn(dev)) << AdapterLastError();
        if (mute) {
            dev.Tell("mute");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const auto t0 = Clock::now();
        EXPECT_EQ(AdapterReset(2, 0, 0), 1u);
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(150)) << (mute ? "muted" : "answering")
                                                                     << ": stop waited for the device";
        EXPECT_TRUE(dev.Expect("cmd C")) << mute;
        if (!mute) {
            ASSERT_EQ(AdapterStart(2, 0, 0), 1u) << AdapterLastError();
            const CanMsg out = Frame(0x222, false, false, {7});
            AdapterTransmit(2, 0, 0, &out, 1);
            CanMsg back;
            ASSERT_TRUE(ReceiveOne(&back, 5000));
            EXPECT_TRUE(Same(back, out)) << Line(back);
        }
        AdapterReset(2, 0, 0);
        AdapterClose(2, 0);
    }
}

// An adapter that goes away and comes back behind the same port is opened
// and set up again by the next receive; meanwhile the reason is the last
// error. A TCP bridge that resets and later takes connections again, and a
// tty (a pty behind a fixed link, as udev names a USB adapter) that ends
// with EIO and comes back as a new device behind the same name.
TEST_F(SlcanChannel, APluggedInAgainAdapterIsOpenedAndSetUpAgain) {
    const std::string link = (std::filesystem::temp_directory_path() / ("slcan-link-" + std::to_string(getpid()))).string();
    for (const bool tty : {false, true}) {
        SCOPED_TRACE(tty ? "tty" : "tcp");
        DeviceProcess dev(tty ? std::vector<std::string>{"--pty", "--echo", "--link", link}
                              : std::vector<std::string>{"--tcp", "--echo"});
        ASSERT_TRUE(StartOn(dev, 250)) << AdapterLastError();
        ASSERT_TRUE(dev.Expect("cmd O"));
        CanMsg m;
        int32_t got = 0;
        if (tty) {
            dev.Tell("replug");
            ASSERT_TRUE(dev.Expect("plugged"));
        } else {
            dev.Tell("unplug");
            ASSERT_TRUE(dev.Expect("unplugged"));
            for (int i = 0; i < 50 && (got = AdapterReceive(2, 0, 0, &m, 1, 100)) >= 0; i++) {
            }
            EXPECT_EQ(got, -1);
            EXPECT_NE(std::string(AdapterLastError()).find("went away"), std::string::npos) << AdapterLastError();
            dev.Tell("plug");
            ASSERT_TRUE(dev.Expect("plugged"));
        }
        // The bridge takes connections again: the next receives reconnect.
        // As the driver does: after a failed receive it pauses and calls again.
        bool back = false;
        for (const auto end = Clock::now() + std::chrono::seconds(10); !back && Clock::now() < end;) {
            if (AdapterReceive(2, 0, 0, &m, 1, 100) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            for (const std::string &ev : dev.Drain(0)) back = back || ev == "cmd O";
        }
        ASSERT_TRUE(back) << "the adapter was not set up again: " << AdapterLastError();
        const CanMsg out = Frame(0x333, false, false, {3, 3});
        EXPECT_EQ(AdapterTransmit(2, 0, 0, &out, 1), 1u) << AdapterLastError();
        CanMsg echo;
        ASSERT_TRUE(ReceiveOne(&echo, 5000));
        EXPECT_TRUE(Same(echo, out)) << Line(echo);
        AdapterReset(2, 0, 0);
        AdapterClose(2, 0);
    }
    unlink(link.c_str());
}

// An slcan adapter has one host: a second node in this program and an
// open by another program that holds the port are refused with a reason
// before any command reaches the device.
TEST_F(SlcanChannel, ASecondHostIsRefused) {
    DeviceProcess dev({"--pty"});
    ASSERT_TRUE(StartOn(dev)) << AdapterLastError();
    ASSERT_TRUE(dev.Expect("cmd O"));
    AdapterNode *node = AdapterNodeOpen(("slcan:" + dev.Port()).c_str());
    EXPECT_EQ(node, nullptr);
    AdapterNodeClose(node);
    EXPECT_NE(std::string(AdapterLastError()).find("one host"), std::string::npos) << AdapterLastError();
    for (const std::string &ev : dev.Drain(200)) EXPECT_EQ(ev.rfind("cmd", 0), std::string::npos) << ev;
    AdapterReset(2, 0, 0);
    AdapterClose(2, 0);
    // Another program that locks the port as a serial program does.
    const int other = open(dev.Port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(AdapterOpen(2, 0, 0), 0u);
    EXPECT_NE(std::string(AdapterLastError()).find("in use by another program"), std::string::npos)
        << AdapterLastError();
    close(other);
    EXPECT_EQ(AdapterOpen(2, 0, 0), 1u) << AdapterLastError();
}

// The identifiers the driver listens to: the others are dropped before
// they take a place in the receive queue.
TEST_F(SlcanChannel, OnlyWhatTheChannelListensToIsQueued) {
    DeviceProcess dev({"--pty"});
    ASSERT_TRUE(StartOn(dev)) << AdapterLastError();
    const CanListenId ids[] = {{0x321, 0x7FF}};
    ASSERT_EQ(AdapterListen(2, 0, 0, ids, 1), 1u);
    dev.Tell("frame t1231AA");
    dev.Tell("frame t32111F");
    CanMsg m;
    ASSERT_TRUE(ReceiveOne(&m, 5000));
    EXPECT_TRUE(Same(m, Frame(0x321, false, false, {0x1F}))) << Line(m);
}

// A node of its own on an adapter nobody else holds (hmisim with --baud) is
// that adapter's only host: it opens the channel at the rate it is given.
TEST_F(SlcanChannel, TheOnlyHostsNodeOpensTheChannelAtItsRate) {
    DeviceProcess dev({"--pty"});
    ASSERT_TRUE(dev.Started());
    const std::string setting = "slcan:" + dev.Port();
    EXPECT_EQ(AdapterNodeOpen(setting.c_str()), nullptr) << "a node without a rate";
    EXPECT_NE(std::string(AdapterLastError()).find("0 kbit/s"), std::string::npos) << AdapterLastError();
    AdapterNode *node = AdapterNodeOpenAt(setting.c_str(), 250);
    ASSERT_NE(node, nullptr) << AdapterLastError();
    EXPECT_TRUE(dev.Expect("cmd S5"));
    EXPECT_TRUE(dev.Expect("cmd O"));
    dev.Tell("frame t6011AA");
    CanMsg m{};
    int32_t got = 0;
    for (int i = 0; i < 50 && (got = AdapterNodeRecv(node, &m, 100)) == 0; i++) {
    }
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(Same(m, Frame(0x601, false, false, {0xAA}))) << Line(m);
    const CanMsg answer = Frame(0x581, false, false, {0x43});
    EXPECT_EQ(AdapterNodeSend(node, &answer), 1u);
    EXPECT_TRUE(dev.Expect("rx t581143"));
    AdapterNodeClose(node);
}

}  // namespace
