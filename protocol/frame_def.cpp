// Creation and release of frame definition records.
#include "protocol/frame_def.h"

#include <cstring>

#include "os/os.h"

FrameDef *NewFrameDef(void) {
    auto *def = static_cast<FrameDef *>(OsAlloc(sizeof(FrameDef)));
    if (!def) return nullptr;
    def->TemplateLock = static_cast<OsMutex *>(OsAlloc(sizeof(OsMutex)));
    if (!def->TemplateLock || !OsCreateMutex(def->TemplateLock)) {
        OsFree(def->TemplateLock);
        OsFree(def);
        return nullptr;
    }
    return def;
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

TemplateGuard::TemplateGuard(const FrameDef *def) : lock_(TemplateOwner(def)->TemplateLock) {
    if (lock_) OsLock(lock_);
}

TemplateGuard::~TemplateGuard() {
    if (lock_) OsUnlock(lock_);
}

int FreeFrameList(FrameDef *first) {
    while (first) {
        FrameDef *next = first->Next;
        if (first->TemplateLock) {
            OsDestroyMutex(first->TemplateLock);
            OsFree(first->TemplateLock);
        }
        OsFree(first->MulDataHead);
        OsFree(first->Options);
        OsFree(first);
        first = next;
    }
    return 1;
}
