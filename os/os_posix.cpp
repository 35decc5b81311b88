// POSIX services: pthreads, condition variables on the monotonic clock.
#include <cerrno>
#include <climits>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

#include "os/os.h"
#include "os/os_test_hooks.h"

namespace {

// glibc's own minimum is too tight for the C library's locale and stdio
// paths; the sanitizers need far more room for their shadow bookkeeping.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kMinStack = 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kMinStack = 1024 * 1024;
#else
constexpr size_t kMinStack = 64 * 1024;
#endif
#else
constexpr size_t kMinStack = 64 * 1024;
#endif

// Raises the request to both minimums, then rounds it up to whole pages, since some systems refuse
// a stack size that is not a page multiple. With 4096-byte pages and a 64 KB minimum, a request of
// 100000 becomes 102400, and 0 becomes 65536.
size_t StackSize(uint32_t requested) {
    size_t size = requested;
    if (size < kMinStack) size = kMinStack;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN)) size = PTHREAD_STACK_MIN;
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) size = (size + page - 1) / page * page;
    return size;
}

// Adapts the void callback to the signature pthreads expects. It reads fn and arg from the
// caller's record on the new thread.
void *ThreadMain(void *record) {
    OsThread *thread = static_cast<OsThread *>(record);
    thread->fn(thread->arg);
    return nullptr;
}

// Turns a relative wait into the absolute time that pthread_cond_timedwait takes. The nanoseconds
// must stay below one second, hence the carry: 1500 ms added to 10 s and 700000000 ns gives 12 s
// and 200000000 ns.
timespec Deadline(uint32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// The condition must use the same clock as Deadline. On the default realtime clock, its monotonic
// times would be compared with the wrong time base.
int InitMonotonicCond(pthread_cond_t *cond) {
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) return 0;
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc == 0;
}

}  // namespace

int OsCreateThread(OsThread *thread, uint32_t stackBytes, OsThreadFn fn, void *arg) {
    if (!thread || !fn) return 0;
    // Cleared before anything can fail, so that OsDestroyThread on a record whose creation failed
    // joins nothing.
    thread->valid = 0;
    if (OsTestTakeThreadFailure()) return 0;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setstacksize(&attr, StackSize(stackBytes));
    // Both fields are stored before pthread_create because the new thread may read them before
    // that call returns.
    thread->fn = fn;
    thread->arg = arg;
    int rc = pthread_create(&thread->thread, &attr, ThreadMain, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) return 0;
    thread->valid = 1;
    return 1;
}

void OsDestroyThread(OsThread *thread) {
    if (!thread || !thread->valid) return;
    // Blocks until the thread function returns, so whatever tells the thread to end must come
    // first.
    pthread_join(thread->thread, nullptr);
    thread->valid = 0;
}

int OsCreateEvent(OsEvent *event, int manualReset, int initialState) {
    (void)manualReset;  // every event of the driver is manual-reset
    if (!event) return 0;
    event->valid = 0;
    if (pthread_mutex_init(&event->mutex, nullptr) != 0) return 0;
    if (!InitMonotonicCond(&event->cond)) {
        pthread_mutex_destroy(&event->mutex);
        return 0;
    }
    event->set = initialState ? 1 : 0;
    event->valid = 1;
    return 1;
}

void OsSetEvent(OsEvent *event) {
    pthread_mutex_lock(&event->mutex);
    // Changed under the mutex, so a waiter cannot miss the broadcast between testing the flag and
    // going to sleep. The flag stays set until OsResetEvent, so later waits return at once.
    event->set = 1;
    pthread_cond_broadcast(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

void OsResetEvent(OsEvent *event) {
    pthread_mutex_lock(&event->mutex);
    event->set = 0;
    pthread_mutex_unlock(&event->mutex);
}

int OsWaitEvent(OsEvent *event, uint32_t timeoutMs) {
    pthread_mutex_lock(&event->mutex);
    if (timeoutMs == OS_WAIT_FOREVER) {
        while (!event->set) pthread_cond_wait(&event->cond, &event->mutex);
    } else if (!event->set && !OsTestPauseSkipped(timeoutMs)) {
        // Computed once, outside the loop, so spurious wake-ups do not lengthen the wait.
        timespec deadline = Deadline(timeoutMs);
        while (!event->set) {
            if (pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT) break;
        }
    }
    // The answer comes from the flag, not from the wait's result, so an event set right at the
    // deadline still counts as set.
    int set = event->set;
    pthread_mutex_unlock(&event->mutex);
    return set;
}

// A monotonic condition wait already ends on time here.
int OsWaitEventPrecise(OsEvent *event, uint32_t timeoutMs) { return OsWaitEvent(event, timeoutMs); }

void OsDestroyEvent(OsEvent *event) {
    if (!event || !event->valid) return;
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
    event->valid = 0;
}

int OsCreateMutex(OsMutex *mutex) {
    return mutex && pthread_mutex_init(&mutex->mutex, nullptr) == 0;
}
void OsLock(OsMutex *mutex) { pthread_mutex_lock(&mutex->mutex); }
void OsUnlock(OsMutex *mutex) { pthread_mutex_unlock(&mutex->mutex); }
void OsDestroyMutex(OsMutex *mutex) {
    if (mutex) pthread_mutex_destroy(&mutex->mutex);
}

int OsCreateCond(OsCond *cond) { return cond && InitMonotonicCond(&cond->cond); }

// Waits once without a loop, so a spurious wake-up also returns non-zero and the caller must test
// its own condition again. A skipped pause returns 0 with the mutex held throughout.
int OsCondWait(OsCond *cond, OsMutex *mutex, uint32_t timeoutMs) {
    if (timeoutMs != OS_WAIT_FOREVER && OsTestPauseSkipped(timeoutMs)) return 0;
    if (timeoutMs == OS_WAIT_FOREVER) return pthread_cond_wait(&cond->cond, &mutex->mutex) == 0;
    timespec deadline = Deadline(timeoutMs);
    return pthread_cond_timedwait(&cond->cond, &mutex->mutex, &deadline) != ETIMEDOUT;
}

void OsCondBroadcast(OsCond *cond) { pthread_cond_broadcast(&cond->cond); }
void OsDestroyCond(OsCond *cond) {
    if (cond) pthread_cond_destroy(&cond->cond);
}

uint32_t OsTickCount(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast drops the high bits, so the count wraps about every 49.7 days. Unsigned subtraction
    // still works across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return static_cast<uint32_t>(ms) + OsTestTickOffset();
}

void OsSleep(uint32_t ms) {
    if (OsTestPauseSkipped(ms)) return;
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupting signal leaves the unslept time in left, so the next round sleeps only the
    // remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
