// Events, mutexes, threads, ticks, the allocation hook and the message box hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>

#include "os/os.h"

namespace {

struct EventFixture : ::testing::Test {
    OsEvent event{};
    void SetUp() override { ASSERT_TRUE(OsCreateEvent(&event, 1, 0)); }
    void TearDown() override { OsDestroyEvent(&event); }
};

TEST_F(EventFixture, StartsUnsetAndTimesOut) {
    uint32_t t0 = OsTickCount();
    EXPECT_EQ(OsWaitEvent(&event, 30), 0);
    EXPECT_GE(OsTickCount() - t0, 25u);  // a timed wait lasts about its time-out
}

TEST_F(EventFixture, SetBeforeWaitReturnsAtOnceAndStaysSet) {
    OsSetEvent(&event);
    EXPECT_NE(OsWaitEvent(&event, 0), 0);
    EXPECT_NE(OsWaitEvent(&event, OS_WAIT_FOREVER), 0);  // manual reset: still set
    OsResetEvent(&event);
    EXPECT_EQ(OsWaitEvent(&event, 0), 0);
}

struct SetLater {
    OsEvent *event;
    uint32_t delayMs;
    static void Run(void *arg) {
        auto *self = static_cast<SetLater *>(arg);
        OsSleep(self->delayMs);
        OsSetEvent(self->event);
    }
};

TEST_F(EventFixture, UnlimitedAndTimedWaitsEndWhenAnotherThreadSets) {
    for (uint32_t timeout : {OS_WAIT_FOREVER, 10000u}) {
        OsResetEvent(&event);
        SetLater job{&event, 20};
        OsThread thread{};
        ASSERT_TRUE(OsCreateThread(&thread, 8096, SetLater::Run, &job));
        EXPECT_NE(OsWaitEvent(&event, timeout), 0);
        OsDestroyThread(&thread);
    }
}

// The schedule-keeping wait never ends before its time-out (how close it
// comes after is measured by the cyclic-send benchmark), and a set from
// another thread ends it.
TEST_F(EventFixture, PreciseWaitLastsItsTimeOutAndEndsWhenSet) {
    for (int i = 0; i < 10; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(OsWaitEventPrecise(&event, 3), 0);
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - t0).count();
        EXPECT_GE(us, 2900);
    }
    SetLater job{&event, 20};
    OsThread thread{};
    ASSERT_TRUE(OsCreateThread(&thread, 8096, SetLater::Run, &job));
    EXPECT_NE(OsWaitEventPrecise(&event, 10000), 0);
    OsDestroyThread(&thread);
    EXPECT_NE(OsWaitEventPrecise(&event, 5), 0);  // set before: at once
}

struct Counter {
    OsMutex mutex{};
    long value = 0;    // guarded by mutex only
    static void Run(void *arg) {
        auto *self = static_cast<Counter *>(arg);
        for (int i = 0; i < 20000; ++i) {
            OsLock(&self->mutex);
            self->value = self->value + 1;
            OsUnlock(&self->mutex);
        }
    }
};

TEST(OsMutex, ExcludesUnderSeveralThreads) {
    Counter counter;
    ASSERT_TRUE(OsCreateMutex(&counter.mutex));
    OsThread threads[4]{};
    for (auto &t : threads) ASSERT_TRUE(OsCreateThread(&t, 8096, Counter::Run, &counter));
    for (auto &t : threads) OsDestroyThread(&t);
    EXPECT_EQ(counter.value, 4 * 20000);
    OsDestroyMutex(&counter.mutex);
}

struct ArgProbe {
    std::atomic<void *> seen{nullptr};
    static void Run(void *arg) {
        auto *self = static_cast<ArgProbe *>(arg);
        char scratch[2048];  // some stack use on a small requested stack
        for (auto &c : scratch) c = 1;
        self->seen.store(scratch[100] == 1 ? arg : nullptr);
    }
};

TEST(OsThread, SmallStackIsRoundedUpAndArgumentArrives) {
    for (uint32_t stack : {8096u, 1u, 0u}) {
        ArgProbe probe;
        OsThread thread{};
        ASSERT_TRUE(OsCreateThread(&thread, stack, ArgProbe::Run, &probe)) << stack;
        OsDestroyThread(&thread);
        EXPECT_EQ(probe.seen.load(), &probe);
    }
}

TEST(OsThread, FailureHookRefusesTheNextCreationOnly) {
    ArgProbe probe;
    OsThread thread{};
    OsTestFailNextThread();
    EXPECT_EQ(OsCreateThread(&thread, 8096, ArgProbe::Run, &probe), 0);
    ASSERT_TRUE(OsCreateThread(&thread, 8096, ArgProbe::Run, &probe));
    OsDestroyThread(&thread);
}

// A wait with nobody to wake it ends at its time-out with 0; a waiter
// woken by a broadcast leaves at once with non-zero, long before its own.
TEST(OsCond, TimesOutAndWakes) {
    OsMutex mutex{};
    OsCond cond{};
    ASSERT_TRUE(OsCreateMutex(&mutex));
    ASSERT_TRUE(OsCreateCond(&cond));
    OsLock(&mutex);
    const uint32_t t0 = OsTickCount();
    EXPECT_EQ(OsCondWait(&cond, &mutex, 30), 0);
    EXPECT_GE(OsTickCount() - t0, 25u) << "the wait did not last its time-out";
    OsUnlock(&mutex);
    struct Waiter {
        OsMutex *mutex;
        OsCond *cond;
        bool ready = false, woken = false, done = false;
        int result = -1;
        uint32_t ms = 0;
        static void Run(void *arg) {
            auto *w = static_cast<Waiter *>(arg);
            OsLock(w->mutex);
            w->ready = true;
            const uint32_t start = OsTickCount();
            while (!w->woken && (w->result = OsCondWait(w->cond, w->mutex, 20000)) != 0) {
            }
            w->ms = OsTickCount() - start;
            w->done = true;
            OsUnlock(w->mutex);
        }
    } waiter{&mutex, &cond};
    OsThread thread{};
    ASSERT_TRUE(OsCreateThread(&thread, 65536, Waiter::Run, &waiter));
    for (bool ready = false; !ready; OsSleep(1)) {
        OsLock(&mutex);
        ready = waiter.ready;
        OsUnlock(&mutex);
    }
    OsLock(&mutex);
    waiter.woken = true;
    OsCondBroadcast(&cond);
    OsUnlock(&mutex);
    for (bool done = false; !done; OsSleep(1)) {
        OsLock(&mutex);
        done = waiter.done;
        OsUnlock(&mutex);
    }
    OsDestroyThread(&thread);
    EXPECT_NE(waiter.result, 0) << "the waiter timed out instead of being woken";
    EXPECT_LT(waiter.ms, 10000u);
    OsDestroyCond(&cond);
    OsDestroyMutex(&mutex);
}

TEST(OsTick, AdvancesWithSleep) {
    uint32_t t0 = OsTickCount();
    OsSleep(100);
    uint32_t elapsed = OsTickCount() - t0;  // modulo 2^32, as callers do
    // Windows' tick only moves every 10 to 16 ms.
    EXPECT_GE(elapsed, 100u - 16u);
    EXPECT_LT(elapsed, 5000u);
}

// Time-outs of a few milliseconds need a tick that moves one millisecond at a
// time. Two readings taken less than half a millisecond apart on the steady
// clock may differ by 2 at most, and over the time such close pairs cover the
// tick moves at least once per 2 ms. A pair with a wider gap (the thread was
// descheduled between them) says nothing and is left out.
TEST(OsTick, StepsOfAtMostTwoMilliseconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto prevBefore = Clock::now();
    uint32_t prev = OsTickCount();
    uint32_t maxStep = 0;
    int steps = 0;
    double coveredMs = 0;
    while (coveredMs < 200 && Clock::now() - start < std::chrono::seconds(10)) {
        const auto before = Clock::now();
        const uint32_t tick = OsTickCount();
        const auto after = Clock::now();
        // Both readings lie between prevBefore and after.
        if (after - prevBefore < std::chrono::microseconds(500)) {
            coveredMs += std::chrono::duration<double, std::milli>(before - prevBefore).count();
            if (tick != prev) {
                maxStep = std::max(maxStep, tick - prev);
                ++steps;
            }
        }
        prev = tick;
        prevBefore = before;
    }
    EXPECT_LE(maxStep, 2u);
    EXPECT_GE(steps, static_cast<int>(coveredMs / 2)) << coveredMs << " ms covered";
}

// With pauses skipped, sleeps and waits with a limit return at once and the
// tick moves on by their time, so that time-outs measured with it expire; an
// event that is set is still seen without anything added. The bound only
// keeps a broken hook from waiting the full minute.
TEST(OsTestHooks, SkippedPausesReturnAtOnceAndMoveTheTick) {
    OsEvent event{};
    OsMutex mutex{};
    OsCond cond{};
    ASSERT_TRUE(OsCreateEvent(&event, 1, 0));
    ASSERT_TRUE(OsCreateMutex(&mutex));
    ASSERT_TRUE(OsCreateCond(&cond));
    const auto start = std::chrono::steady_clock::now();
    const uint32_t t0 = OsTickCount();
    OsTestSkipPauses(1);
    OsSleep(10000);
    EXPECT_EQ(OsWaitEvent(&event, 20000), 0);
    OsLock(&mutex);
    EXPECT_EQ(OsCondWait(&cond, &mutex, 30000), 0);
    OsUnlock(&mutex);
    const uint32_t moved = OsTickCount() - t0;
    OsSetEvent(&event);
    EXPECT_NE(OsWaitEvent(&event, 40000), 0);
    EXPECT_LT(OsTickCount() - t0, 100000u);  // the set event added nothing
    OsTestSkipPauses(0);
    EXPECT_GE(moved, 60000u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Off again: a wait lasts its time.
    const auto again = std::chrono::steady_clock::now();
    OsResetEvent(&event);
    EXPECT_EQ(OsWaitEvent(&event, 30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(25));
    OsDestroyCond(&cond);
    OsDestroyMutex(&mutex);
    OsDestroyEvent(&event);
}

TEST(OsAlloc, ZeroFilledAndFailureHookHitsTheNthAllocation) {
    int64_t live = OsTestLiveBlocks();
    auto *block = static_cast<unsigned char *>(OsAlloc(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(OsTestLiveBlocks(), live + 1);

    OsTestFailAlloc(2);
    void *first = OsAlloc(8);
    void *second = OsAlloc(8);
    void *third = OsAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    OsFree(first);
    OsFree(third);
    OsFree(nullptr);
    OsFree(block);
    EXPECT_EQ(OsTestLiveBlocks(), live);

    OsTestFailAlloc(1);
    OsTestFailAlloc(0);  // disarmed again
    void *fine = OsAlloc(1);
    EXPECT_NE(fine, nullptr);
    OsFree(fine);
}

std::u16string g_text, g_caption;
void Capture(const char16_t *text, const char16_t *caption) {
    g_text = text;
    g_caption = caption;
}

TEST(OsMessageBox, HookCapturesTextAndCaption) {
    OsTestSetMessageBoxHook(Capture);
    OsMessageBox(u"Tag dictionary Error", u"Error");
    OsTestSetMessageBoxHook(nullptr);
    EXPECT_EQ(g_text, u"Tag dictionary Error");
    EXPECT_EQ(g_caption, u"Error");
}

}  // namespace
