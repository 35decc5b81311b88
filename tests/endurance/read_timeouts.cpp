// Figures of short time-outs on the real driver, printed, never asserted
// (timing depends on the machine): reads of a device that answers after
// 3 ms with outTIME 5 and 10, which should all succeed, and reads of a
// silent device, whose time-out should last about outTIME; then the length
// of OsSleep(1) and the steps of OsTickCount. Mainly for Windows, where the
// system timer steps 10-16 ms; under Wine: wine read_timeouts.exe [reads].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "os/os.h"
#include "tests/endurance/driver_rig.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void PrintSpread(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    std::printf("  %-28s min %6.2f  median %6.2f  p99 %6.2f  max %6.2f ms\n", what, ms.front(), ms[ms.size() / 2],
                ms[ms.size() * 99 / 100], ms.back());
}

struct ReadCase {
    const char *what;
    uint32_t address;
    int outTime;    // ms, as in the protocol file
    bool answered;  // the device answers this definition
};

// A read that answers 0 failed wrongly when the device's answer went out
// within outTIME of the read's start; one whose answer went out later was
// held up by a busy machine, which the driver cannot help.
void RunReads(rig::Driver &driver, const rig::Device &device, const ReadCase &c, int reads) {
    std::vector<double> times;
    int ok = 0, wrong = 0;
    for (int i = 0; i < reads; ++i) {
        uint16_t v = 0;
        const auto t = Clock::now();
        const bool answered = driver.Read("CDATA", 'W', c.address, &v) == 1;
        times.push_back(MsSince(t));
        ok += answered;
        const auto sent = device.LastAnswerAt();
        if (!answered && c.answered && sent > t && sent < t + std::chrono::milliseconds(c.outTime)) ++wrong;
    }
    std::printf("%s: %d reads, %d answered 1, %d answered 0", c.what, reads, ok, reads - ok);
    if (c.answered) std::printf(" (%d failed wrongly, %d answered late)", wrong, reads - ok - wrong);
    std::printf("\n");
    PrintSpread("time per read", times);
}

void RunSleeps(int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto t = Clock::now();
        OsSleep(1);
        times.push_back(MsSince(t));
    }
    std::printf("OsSleep(1), %d times:\n", count);
    PrintSpread("length", times);
}

void RunTicks() {
    uint32_t prev = OsTickCount(), maxStep = 0, steps = 0;
    const uint32_t first = prev;
    const auto t = Clock::now();
    while (MsSince(t) < 200) {
        const uint32_t now = OsTickCount();
        if (now != prev) {
            maxStep = std::max(maxStep, now - prev);
            ++steps;
        }
        prev = now;
    }
    std::printf("OsTickCount over 200 ms of the steady clock: moved %u ms in %u steps, largest step %u ms\n",
                prev - first, steps, maxStep);
}

}  // namespace

int main(int argc, char **argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 300;
    rig::Device device({{0x611, 0x591, 3}, {0x612, 0x592, 3}});
    rig::Driver driver("timeouts");
    if (!device.Open() || !driver.Start()) {
        std::fprintf(stderr, "read_timeouts: the device or the driver did not start\n");
        return 2;
    }
    // Served once the receive thread has the adapter open and its table made.
    uint16_t v = 0;
    const auto t = Clock::now();
    while (!(driver.Read("CDATA", 'W', 10, &v) == 1 && v != 0) && MsSince(t) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ReadCase cases[] = {
        {"device answers after 3 ms, outTIME 5", 0, 5, true},
        {"device answers after 3 ms, outTIME 10", 10, 10, true},
        {"silent device, outTIME 5", 20, 5, false},
        {"silent device, outTIME 10", 30, 10, false},
    };
    for (const ReadCase &c : cases) RunReads(driver, device, c, reads);
    driver.Stop();
    RunSleeps(200);
    RunTicks();
    return 0;
}
