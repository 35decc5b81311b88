// Operating-system services: the only way the driver creates threads, events
// and mutexes, reads the time, sleeps, allocates memory and talks to the user.
//
// Handles are plain records owned by the caller and passed by address. None of
// the create calls allocates memory, so none of them fails for lack of it; the
// native object lives inside the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)
struct OsThread { void *handle; void (*fn)(void *); void *arg; };
struct OsEvent  { void *handle; };
struct OsMutex  { void *srw; };  // SRWLOCK: one pointer, statically initialisable
struct OsCond   { void *cv; };   // CONDITION_VARIABLE
#else
#include <pthread.h>
struct OsThread { pthread_t thread; int valid; void (*fn)(void *); void *arg; };
struct OsEvent  { pthread_mutex_t mutex; pthread_cond_t cond; int set; int valid; };
struct OsMutex  { pthread_mutex_t mutex; };
struct OsCond   { pthread_cond_t cond; };
#endif

// A wait with all 32 bits set never times out.
constexpr uint32_t OS_WAIT_FOREVER = 0xFFFFFFFFu;

typedef void (*OsThreadFn)(void *arg);

// Threads. A stack size below the platform's minimum is rounded up, never
// refused. The record must stay where it is until OsDestroyThread.
int  OsCreateThread(OsThread *thread, uint32_t stackBytes, OsThreadFn fn, void *arg);
void OsDestroyThread(OsThread *thread);   // joins/releases a thread that has ended

// Manual-reset events.
int  OsCreateEvent(OsEvent *event, int manualReset, int initialState);
void OsSetEvent(OsEvent *event);
void OsResetEvent(OsEvent *event);
int  OsWaitEvent(OsEvent *event, uint32_t timeoutMs);  // non-zero: set; 0: timed out
// OsWaitEvent whose time-out ends within about a millisecond of its length
// on every platform, for waits that keep a schedule (cyclic sends). On
// Windows a plain wait ends on the system timer's period (10-16 ms); this
// one waits on a high-resolution timer beside the event, so the timer
// resolution of the host process stays as it is.
int  OsWaitEventPrecise(OsEvent *event, uint32_t timeoutMs);
void OsDestroyEvent(OsEvent *event);

// Mutexes: exclusive, not recursive, released by the thread that took them.
int  OsCreateMutex(OsMutex *mutex);
void OsLock(OsMutex *mutex);
void OsUnlock(OsMutex *mutex);
void OsDestroyMutex(OsMutex *mutex);

// Condition variables, used with an OsMutex that the caller holds.
int  OsCreateCond(OsCond *cond);
int  OsCondWait(OsCond *cond, OsMutex *mutex, uint32_t timeoutMs);  // 0: timed out
void OsCondBroadcast(OsCond *cond);
void OsDestroyCond(OsCond *cond);

// Time: a wrapping 32-bit millisecond count; callers subtract modulo 2^32.
uint32_t OsTickCount(void);
void     OsSleep(uint32_t ms);

// Memory: nothrow and zero-filled. Every allocation of the driver comes here.
void *OsAlloc(size_t bytes);
void  OsFree(void *block);
// Hands memory that the process has freed back to the system where the C
// library would keep it resident: glibc keeps freed heap below live blocks
// (the protocol document under the definitions built after it). Elsewhere
// the heap gives back free ranges itself and this does nothing.
void  OsReleaseFreeMemory(void);
// A zero-filled block of a megabyte or more that will be written through:
// where the system backs memory with large pages on request (Linux's
// transparent huge pages in their madvise mode), a fresh mapping aligned to
// 2 MB that asks for them, so that writing it takes a page fault per 2 MB
// instead of one per 4 KB. None elsewhere: the caller takes an ordinary
// block then. It counts and fails like OsAlloc for the test hooks on every
// system, so that allocation failures meet the same steps everywhere.
// Given back with OsFreeLargePages and the same size.
void *OsAllocLargePages(size_t bytes);
void  OsFreeLargePages(void *block, size_t bytes);

// Files: opens the file at path (in the form fopen takes) for reading in
// binary mode when it is a regular file. Anything else (a FIFO, a device
// such as CON or /dev/tty, a pipe, a directory) is refused as a file that
// cannot be opened, without waiting for a writer or a device.
FILE *OsOpenRegularFile(const char *path);

// The modal message box (no owner, caption, OK only); a line on standard
// error where the platform has no message box.
void OsMessageBox(const char16_t *text, const char16_t *caption);

// ---- test hooks -------------------------------------------------------------
// Make the n-th allocation from now fail (1: the next one); 0 turns it off.
void     OsTestFailAlloc(uint32_t n);
// Allocations made so far and blocks currently live (allocated, not freed).
uint64_t OsTestAllocCount(void);
int64_t  OsTestLiveBlocks(void);
// Make the next OsCreateThread fail.
void     OsTestFailNextThread(void);
// Pauses pass at once, for runs where nothing else could end them (fuzzing
// a single thread): OsSleep and every wait with a limit return without
// waiting, as at the end of their time, and OsTickCount moves on by that
// time so that time-outs measured with it expire. Waits without a limit
// still wait. 0 turns it off.
void     OsTestSkipPauses(int on);
// Capture message boxes instead of showing them (null restores the real box).
typedef void (*OsMessageBoxHook)(const char16_t *text, const char16_t *caption);
void     OsTestSetMessageBoxHook(OsMessageBoxHook hook);
