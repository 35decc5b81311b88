// Win32 services: kernel events, slim reader/writer locks, condition variables.
#include <windows.h>

#include "os/os.h"
#include "os/os_test_hooks.h"

static_assert(sizeof(SRWLOCK) == sizeof(void *));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void *));

namespace {

DWORD WINAPI ThreadMain(LPVOID record) {
    OsThread *thread = static_cast<OsThread *>(record);
    thread->fn(thread->arg);
    return 0;
}

SRWLOCK *Srw(OsMutex *mutex) { return reinterpret_cast<SRWLOCK *>(&mutex->srw); }
CONDITION_VARIABLE *Cv(OsCond *cond) { return reinterpret_cast<CONDITION_VARIABLE *>(&cond->cv); }

}  // namespace

int OsCreateThread(OsThread *thread, uint32_t stackBytes, OsThreadFn fn, void *arg) {
    if (!thread || !fn) return 0;
    thread->handle = nullptr;
    if (OsTestTakeThreadFailure()) return 0;
    thread->fn = fn;
    thread->arg = arg;
    // Windows rounds the size up to its allocation granularity itself.
    thread->handle = CreateThread(nullptr, stackBytes, ThreadMain, thread, 0, nullptr);
    return thread->handle != nullptr;
}

void OsDestroyThread(OsThread *thread) {
    if (!thread || !thread->handle) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    thread->handle = nullptr;
}

int OsCreateEvent(OsEvent *event, int manualReset, int initialState) {
    if (!event) return 0;
    event->handle = CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
    return event->handle != nullptr;
}
void OsSetEvent(OsEvent *event) { SetEvent(event->handle); }
void OsResetEvent(OsEvent *event) { ResetEvent(event->handle); }
int OsWaitEvent(OsEvent *event, uint32_t timeoutMs) {
    if (timeoutMs != OS_WAIT_FOREVER && WaitForSingleObject(event->handle, 0) != WAIT_OBJECT_0 &&
        OsTestPauseSkipped(timeoutMs))
        return 0;
    return WaitForSingleObject(event->handle, timeoutMs) == WAIT_OBJECT_0;
}
void OsDestroyEvent(OsEvent *event) {
    if (event && event->handle) {
        CloseHandle(event->handle);
        event->handle = nullptr;
    }
}

int OsCreateMutex(OsMutex *mutex) {
    if (!mutex) return 0;
    InitializeSRWLock(Srw(mutex));
    return 1;
}
void OsLock(OsMutex *mutex) { AcquireSRWLockExclusive(Srw(mutex)); }
void OsUnlock(OsMutex *mutex) { ReleaseSRWLockExclusive(Srw(mutex)); }
void OsDestroyMutex(OsMutex *) {}  // an SRW lock owns no kernel object

int OsCreateCond(OsCond *cond) {
    if (!cond) return 0;
    InitializeConditionVariable(Cv(cond));
    return 1;
}
int OsCondWait(OsCond *cond, OsMutex *mutex, uint32_t timeoutMs) {
    if (timeoutMs != OS_WAIT_FOREVER && OsTestPauseSkipped(timeoutMs)) return 0;
    return SleepConditionVariableSRW(Cv(cond), Srw(mutex), timeoutMs, 0) != 0;
}
void OsCondBroadcast(OsCond *cond) { WakeAllConditionVariable(Cv(cond)); }
void OsDestroyCond(OsCond *) {}

// ---- time ------------------------------------------------------------------
// GetTickCount steps with the system timer (10-16 ms), and Sleep(1) at the
// default timer resolution lasts a whole timer period; both would make
// time-outs of a few milliseconds wrong. The tick comes from the performance
// counter instead, and short sleeps wait on a high-resolution waitable timer
// of their own, so the timer resolution of the host process stays as it is.

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// Counts per second of the performance counter; fixed at boot.
int64_t CounterHz() {
    static const int64_t hz = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : int64_t{1000};
    }();
    return hz;
}

int64_t CounterNow() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

// Milliseconds of a count, without overflowing the product for any count.
uint64_t CountToMs(int64_t count) {
    const int64_t hz = CounterHz();
    return static_cast<uint64_t>(count / hz) * 1000u + static_cast<uint64_t>(count % hz) * 1000u / static_cast<uint64_t>(hz);
}

// A waitable timer that fires with sub-millisecond precision, or none where
// the system has no such timer (before Windows 10 1803).
HANDLE HighResolutionTimer() {
    return CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
}

// Waits up to the deadline (in counts) on the timer; false if the timer
// could not be armed.
bool TimerWait(HANDLE timer, int64_t deadline) {
    for (int64_t now = CounterNow(); now < deadline; now = CounterNow()) {
        LARGE_INTEGER due;  // negative: relative, in 100 ns units
        due.QuadPart = -static_cast<int64_t>((deadline - now) * 10000000.0 / static_cast<double>(CounterHz())) - 1;
        if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
        WaitForSingleObject(timer, INFINITE);
    }
    return true;
}

// Without a high-resolution timer: whole timer periods with Sleep while
// they fit, then the rest by giving up the processor until the deadline.
void CoarseWait(int64_t deadline) {
    constexpr uint32_t kPeriodMs = 16;  // the default timer period, rounded up
    for (int64_t now = CounterNow(); now < deadline; now = CounterNow()) {
        const uint64_t leftMs = CountToMs(deadline - now);
        if (leftMs > kPeriodMs) Sleep(static_cast<DWORD>(leftMs - kPeriodMs));
        else if (!SwitchToThread()) Sleep(0);
    }
}

}  // namespace

uint32_t OsTickCount(void) { return static_cast<uint32_t>(CountToMs(CounterNow())) + OsTestTickOffset(); }

int OsWaitEventPrecise(OsEvent *event, uint32_t timeoutMs) {
    if (timeoutMs == OS_WAIT_FOREVER || timeoutMs == 0) return OsWaitEvent(event, timeoutMs);
    if (WaitForSingleObject(event->handle, 0) == WAIT_OBJECT_0) return 1;
    if (OsTestPauseSkipped(timeoutMs)) return 0;
    const int64_t hz = CounterHz();
    const int64_t deadline = CounterNow() + static_cast<int64_t>(timeoutMs / 1000) * hz +
                             static_cast<int64_t>(timeoutMs % 1000) * hz / 1000;
    HANDLE timer = HighResolutionTimer();
    if (!timer) return WaitForSingleObject(event->handle, timeoutMs) == WAIT_OBJECT_0;
    int set = 0;
    for (int64_t now = CounterNow(); !set && now < deadline; now = CounterNow()) {
        LARGE_INTEGER due;  // negative: relative, in 100 ns units
        due.QuadPart = -static_cast<int64_t>((deadline - now) * 10000000.0 / static_cast<double>(hz)) - 1;
        if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            const uint64_t leftMs = CountToMs(deadline - now);
            set = WaitForSingleObject(event->handle, static_cast<DWORD>(leftMs ? leftMs : 1)) == WAIT_OBJECT_0;
            break;
        }
        HANDLE both[2] = {event->handle, timer};
        set = WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0;
    }
    CloseHandle(timer);
    return set;
}

void OsSleep(uint32_t ms) {
    if (OsTestPauseSkipped(ms)) return;
    if (ms == 0) {
        Sleep(0);
        return;
    }
    const int64_t hz = CounterHz();
    const int64_t deadline = CounterNow() + static_cast<int64_t>(ms / 1000) * hz + static_cast<int64_t>(ms % 1000) * hz / 1000;
    HANDLE timer = HighResolutionTimer();
    const bool waited = timer && TimerWait(timer, deadline);
    if (timer) CloseHandle(timer);
    if (!waited) CoarseWait(deadline);
}
