// Carving the tree's records from shared blocks.
#include "xml/xml_arena.h"

#include <cstdint>

#include "os/os.h"

#if defined(__SANITIZE_ADDRESS__)
#define XML_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XML_ARENA_ASAN 1
#endif
#endif

#if defined(XML_ARENA_ASAN)
#include <sanitizer/asan_interface.h>
#endif

struct XmlArenaBlock {
    XmlArenaBlock *next;
    size_t bytes;  // of the whole block, header included
};

namespace {

constexpr size_t kAlign = alignof(void *) > 8 ? alignof(void *) : 8;
constexpr size_t kFirstBlock = 4096;
// Shared blocks stay below the size at which the C library maps memory from
// the system for each block, which costs a page fault per page on every load.
constexpr size_t kMaxBlock = 64 * 1024;
// A request above this gets a block of its own, so that a long text does not
// leave most of a shared block unused.
constexpr size_t kOwnBlockAbove = 1024;

#if defined(XML_ARENA_ASAN)
// Under the address sanitizer every carve is followed by poisoned room, so
// that a read past the end of a string or record is caught as it would be
// with blocks of their own.
constexpr size_t kRedzone = 16;
void Poison(void *p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void Unpoison(void *p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
constexpr size_t kRedzone = 0;
void Poison(void *, size_t) {}
void Unpoison(void *, size_t) {}
#endif

constexpr size_t kHeader = (sizeof(XmlArenaBlock) + kAlign - 1) & ~(kAlign - 1);

size_t Rounded(size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

XmlArenaBlock *NewBlock(XmlArena *arena, size_t bytes) {
    auto *block = static_cast<XmlArenaBlock *>(OsAlloc(bytes));
    if (!block) return nullptr;
    block->next = arena->blocks;
    block->bytes = bytes;
    arena->blocks = block;
    Poison(reinterpret_cast<char *>(block) + kHeader, bytes - kHeader);
    return block;
}

// A request that does not share: its own block, behind the newest shared one
// in the list (order does not matter for releasing).
void *TakeOwn(XmlArena *arena, size_t bytes) {
    if (bytes > SIZE_MAX - kHeader) return nullptr;
    XmlArenaBlock *block = NewBlock(arena, kHeader + bytes);
    if (!block) return nullptr;
    char *room = reinterpret_cast<char *>(block) + kHeader;
    Unpoison(room, bytes);
    return room;
}

bool StartShared(XmlArena *arena) {
    size_t size = arena->nextSize ? arena->nextSize : kFirstBlock;
    XmlArenaBlock *block = NewBlock(arena, size);
    if (!block) return false;
    arena->cur = reinterpret_cast<char *>(block) + kHeader;
    arena->end = reinterpret_cast<char *>(block) + size;
    arena->nextSize = size < kMaxBlock ? size * 2 : kMaxBlock;
    return true;
}

}  // namespace

void *XmlArenaTake(XmlArena *arena, size_t bytes) {
    if (bytes > kOwnBlockAbove) return TakeOwn(arena, bytes);
    size_t step = Rounded(bytes + kRedzone);
    if (static_cast<size_t>(arena->end - arena->cur) < step && !StartShared(arena)) return nullptr;
    char *room = arena->cur;
    arena->cur += step;
    Unpoison(room, bytes);
    return room;
}

void XmlArenaGive(XmlArena *arena, void *room, size_t bytes) {
    if (!room) {
        if (arena->given && arena->cur >= arena->given && arena->cur <= arena->given + arena->givenBytes) {
            Unpoison(arena->given, arena->givenBytes);
            arena->cur = arena->end = nullptr;
        }
        arena->given = nullptr;
        arena->givenBytes = 0;
        return;
    }
    auto start = reinterpret_cast<uintptr_t>(room);
    uintptr_t aligned = (start + kAlign - 1) & ~uintptr_t{kAlign - 1};
    if (bytes < aligned - start + kAlign) return;
    bytes -= aligned - start;
    arena->given = reinterpret_cast<char *>(aligned);
    arena->givenBytes = bytes;
    arena->cur = arena->given;
    arena->end = arena->given + bytes;
    Poison(arena->given, bytes);
}

void XmlArenaRelease(XmlArena *arena) {
    if (arena->given) Unpoison(arena->given, arena->givenBytes);
    for (XmlArenaBlock *block = arena->blocks; block;) {
        XmlArenaBlock *next = block->next;
        Unpoison(reinterpret_cast<char *>(block) + kHeader, block->bytes - kHeader);
        OsFree(block);
        block = next;
    }
    *arena = XmlArena{};
}
