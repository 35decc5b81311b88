// Start and stop the real driver a few hundred times with a device that
// answers: what the process holds afterwards (threads, file descriptors or
// handles, the driver's live allocations) is what it held before.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/os.h"
#include "tests/endurance/driver_rig.h"

#if defined(_WIN32)
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

namespace {

#if defined(_WIN32)
int ThreadCount() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    int n = 0;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}
// Wine answers 0 for the count; there the handle table is probed instead
// (handle values are multiples of 4, and a test's stay small).
int HandleCount() {
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n > 0) return static_cast<int>(n);
    int probed = 0;
    for (uintptr_t h = 4; h < 0x10000; h += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++probed;
    }
    return probed;
}
#else
int Entries(const char *dir) {
    DIR *d = opendir(dir);
    if (!d) return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}
int ThreadCount() { return Entries("/proc/self/task"); }
int HandleCount() { return Entries("/proc/self/fd"); }
#endif

struct Held {
    int threads;
    int handles;
    int64_t blocks;
};

Held Now() { return {ThreadCount(), HandleCount(), OsTestLiveBlocks()}; }

// One start with a read the device answers, a write and a stop. The read is
// repeated while it has not brought the device's newest answer, so that a
// start-up window in which requests are not served yet does not count as
// a failure here.
::testing::AssertionResult Cycle(rig::Driver &driver, const rig::Device &device, int i) {
    if (!driver.Start()) return ::testing::AssertionFailure() << "start " << i;
    uint16_t v = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        v = 0;
        if (driver.Read("CDATA", 'W', 0, &v) == 1 && v != 0 && v == device.Answers()) break;
        if (std::chrono::steady_clock::now() > until) {
            driver.Stop();
            return ::testing::AssertionFailure() << "read " << i << " got " << v;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint16_t w = static_cast<uint16_t>(i);
    const bool wrote = driver.Write("CDATA", 'W', 10, &w) == 1;
    if (!driver.Stop()) return ::testing::AssertionFailure() << "stop " << i;
    if (!wrote) return ::testing::AssertionFailure() << "write " << i;
    return ::testing::AssertionSuccess();
}

// The first cycle makes what lives as long as the process (the C library's
// locale and streams, the virtual bus), so the count starts after it.
TEST(Endurance, StartStopCyclesGiveBackThreadsHandlesAndMemory) {
    rig::Device device({{0x601, 0x581, 0}});
    ASSERT_TRUE(device.Open());
    rig::Driver driver("answering");
    ASSERT_TRUE(Cycle(driver, device, 0));
    const Held before = Now();
    ASSERT_GT(before.threads, 0);
    ASSERT_GT(before.handles, 0);
    for (int i = 1; i <= 300; ++i) ASSERT_TRUE(Cycle(driver, device, i));
    const Held after = Now();
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.handles, before.handles);
    EXPECT_EQ(after.blocks, before.blocks);
}

}  // namespace
