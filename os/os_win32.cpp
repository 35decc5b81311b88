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
    return SleepConditionVariableSRW(Cv(cond), Srw(mutex), timeoutMs, 0) != 0;
}
void OsCondBroadcast(OsCond *cond) { WakeAllConditionVariable(Cv(cond)); }
void OsDestroyCond(OsCond *) {}

uint32_t OsTickCount(void) { return GetTickCount(); }
void OsSleep(uint32_t ms) { Sleep(ms); }
