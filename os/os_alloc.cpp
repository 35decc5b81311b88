// The allocation service and the test hooks that make its failures real,
// and the hook that lets pauses pass at once.
#include <atomic>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif
#include <cstdint>

#include "os/os.h"
#include "os/os_test_hooks.h"

namespace {
std::atomic<uint64_t> g_allocs{0};
std::atomic<int64_t>  g_live{0};
std::atomic<uint64_t> g_failAt{0};  // allocation number that fails; 0: none
std::atomic<int>      g_failThread{0};
std::atomic<int>      g_skipPauses{0};
std::atomic<uint32_t> g_tickOffset{0};
}  // namespace

namespace {

// Counts an allocation; false when the test hook makes this one fail.
bool CountAllocation() {
    uint64_t number = g_allocs.fetch_add(1) + 1;
    uint64_t failAt = g_failAt.load();
    if (failAt != 0 && number == failAt) {
        g_failAt.store(0);
        return false;
    }
    return true;
}

}  // namespace

void *OsAlloc(size_t bytes) {
    if (!CountAllocation()) return nullptr;
    void *block = std::calloc(1, bytes ? bytes : 1);
    if (block) g_live.fetch_add(1);
    return block;
}

void OsFree(void *block) {
    if (!block) return;
    g_live.fetch_sub(1);
    std::free(block);
}

void OsReleaseFreeMemory(void) {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {
constexpr size_t kLargePage = size_t{2} << 20;
size_t LargeRounded(size_t bytes) { return (bytes + kLargePage - 1) & ~(kLargePage - 1); }
}  // namespace

void *OsAllocLargePages(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kLargePage) return nullptr;
    if (!CountAllocation()) return nullptr;
    size_t size = LargeRounded(bytes);
    // One large page more than needed, so that an aligned range lies inside;
    // the slack before and after it goes back at once.
    void *map = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(map);
    uintptr_t aligned = (start + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
    if (aligned > start) munmap(map, aligned - start);
    uintptr_t tail = start + size + kLargePage - (aligned + size);
    if (tail) munmap(reinterpret_cast<void *>(aligned + size), tail);
    // Advice only: a kernel without it answers an error, and the block
    // serves with small pages.
    madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    g_live.fetch_add(1);
    return reinterpret_cast<void *>(aligned);
}

void OsFreeLargePages(void *block, size_t bytes) {
    if (!block) return;
    g_live.fetch_sub(1);
    munmap(block, LargeRounded(bytes));
}

#else

void *OsAllocLargePages(size_t) {
    CountAllocation();
    return nullptr;
}

void OsFreeLargePages(void *, size_t) {}

#endif

void OsTestFailAlloc(uint32_t n) { g_failAt.store(n ? g_allocs.load() + n : 0); }
uint64_t OsTestAllocCount(void) { return g_allocs.load(); }
int64_t OsTestLiveBlocks(void) { return g_live.load(); }
void OsTestFailNextThread(void) { g_failThread.store(1); }
int OsTestTakeThreadFailure(void) { return g_failThread.exchange(0); }
void OsTestSkipPauses(int on) { g_skipPauses.store(on ? 1 : 0); }
int OsTestPauseSkipped(uint32_t ms) {
    if (!g_skipPauses.load(std::memory_order_relaxed)) return 0;
    g_tickOffset.fetch_add(ms);
    return 1;
}
uint32_t OsTestTickOffset(void) { return g_tickOffset.load(std::memory_order_relaxed); }
