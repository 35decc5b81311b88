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

int FreeFrameList(FrameDef *first) {
    while (first) {
        FrameDef *next = first->Next;
        if (first->TemplateLock) {
            OsDestroyMutex(first->TemplateLock);
            OsFree(first->TemplateLock);
        }
        OsFree(first);
        first = next;
    }
    return 1;
}
