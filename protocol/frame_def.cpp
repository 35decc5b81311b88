// Creation and release of frame definition records.
#include "protocol/frame_def.h"

#include <cstring>

#include "os/os.h"

namespace {

// The template locks: one fixed set for every definition of the process,
// each record given one of them by its address. A template lock is held only
// while one definition's template is changed or sent, never together with
// another template lock or by a thread that holds another lock already, so
// definitions that share one wait for each other a moment and no more; and
// a definition costs no mutex of its own (a mutex is 40 bytes on 64-bit
// Linux, more than its address text).
constexpr unsigned TEMPLATE_LOCK_BITS = 6;
constexpr size_t TEMPLATE_LOCKS = size_t{1} << TEMPLATE_LOCK_BITS;

struct TemplateLocks {
    OsMutex locks[TEMPLATE_LOCKS];
    int made;
    TemplateLocks() : locks{}, made(1) {
        for (OsMutex &m : locks) made &= OsCreateMutex(&m) ? 1 : 0;
    }
};

// Made in place on first use, once, whichever thread comes first; kept for
// the life of the process.
TemplateLocks &Locks() {
    static TemplateLocks set;
    return set;
}

}  // namespace

OsMutex *TemplateLockOf(const FrameDef *def) {
    TemplateLocks &set = Locks();
    if (!set.made) return nullptr;
    // Records lie a few hundred bytes apart: a multiplicative hash spreads
    // neighbours over the whole set.
    const uint64_t at = reinterpret_cast<uintptr_t>(def) >> 4;
    return &set.locks[(at * 0x9E3779B97F4A7C15ull) >> (64 - TEMPLATE_LOCK_BITS)];
}

FrameDef *NewFrameDef(void) {
    if (!Locks().made) return nullptr;
    return static_cast<FrameDef *>(OsAlloc(sizeof(FrameDef)));
}

int AddMulBuffers(FrameDef *def) {
    if (def->MulDataHead) return 1;
    auto *block = static_cast<uint8_t *>(OsAlloc(3 * static_cast<size_t>(MUL_FIELD_BYTES)));
    if (!block) return 0;
    def->MulDataHead = block;
    def->MulDataTail = block + MUL_FIELD_BYTES;
    def->MulDataRsp = block + 2 * MUL_FIELD_BYTES;
    return 1;
}

int SetPartAddr(PartInfo *part, const char16_t *text) {
    size_t units = 0;
    while (text && units < PART_ADDR_UNITS - 1 && text[units]) ++units;
    char16_t *copy = nullptr;
    if (units) {
        copy = static_cast<char16_t *>(OsAlloc((units + 1) * sizeof(char16_t)));
        if (!copy) return 0;
        std::memcpy(copy, text, units * sizeof(char16_t));
    }
    OsFree(part->PartAddr);
    part->PartAddr = copy;
    return 1;
}

uint32_t RespMaskOf(const FrameDef *def) {
    const FrameOptions *o = def->Options;
    if (!o || o->RespMaskLen == 0) return 0xFFFFFFFFu;
    return (uint32_t(o->RespMask[0]) << 24) | (uint32_t(o->RespMask[1]) << 16) | (uint32_t(o->RespMask[2]) << 8) |
           uint32_t(o->RespMask[3]);
}

FrameOptions *AddFrameOptions(FrameDef *def) {
    if (!def->Options) def->Options = static_cast<FrameOptions *>(OsAlloc(sizeof(FrameOptions)));
    return def->Options;
}

namespace {

bool SharesTemplate(const FrameDef *def) {
    return def->Options && def->Options->ShareData && def->MulFrameType == 0 &&
           (def->PartInfo.OperType == 1 || def->Slave);
}

bool SameFrame(const FrameDef *a, const FrameDef *b) {
    return std::memcmp(a->COBID, b->COBID, 4) == 0 && a->CANFramType == b->CANFramType && a->Format == b->Format;
}

}  // namespace

void LinkSharedTemplates(FrameDef *list) {
    // Only the few sharing definitions are compared with one another.
    for (FrameDef *d = list; d; d = d->Next) {
        if (!SharesTemplate(d)) continue;
        for (FrameDef *first = list; first != d; first = first->Next) {
            if (!SharesTemplate(first) || first->Options->SharedTemplate || !SameFrame(first, d)) continue;
            d->Options->SharedTemplate = first;
            if (d->DataLen > first->DataLen) first->DataLen = d->DataLen;
            break;
        }
    }
}

TemplateGuard::TemplateGuard(const FrameDef *def) : lock_(TemplateLockOf(TemplateOwner(def))) {
    if (lock_) OsLock(lock_);
}

TemplateGuard::~TemplateGuard() {
    if (lock_) OsUnlock(lock_);
}

int FreeFrameList(FrameDef *first) {
    while (first) {
        FrameDef *next = first->Next;
        OsFree(first->PartInfo.PartAddr);
        OsFree(first->MulDataHead);
        OsFree(first->Options);
        OsFree(first);
        first = next;
    }
    return 1;
}
