// Creation and release of frame definition records.
#include "protocol/frame_def.h"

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

TemplateGuard::TemplateGuard(const FrameDef *def) : lock_(def->TemplateLock) {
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
        OsFree(first);
        first = next;
    }
    return 1;
}
