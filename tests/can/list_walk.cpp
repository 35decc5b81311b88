/*
 * Walks the definition and session lists from the head and stops at the first match in list order.
 */
#include "tests/can/list_walk.h"

#include "can/id_index.h"
#include "can/recv_thread.h"

int FindFrameDef(FrameDef **cursor, uint32_t id) {
    if (!cursor) return 0;
    int result = 0;
    for (FrameDef *def = *cursor; def; def = def->Next) {
        if (!IdBytesEqual(def->RespID, id) || !DefServes(def)) continue;
        if (def->MulFrameType == 0) {
            *cursor = def;
            return 1;
        }
        // A multi-frame match settles the result, but the walk goes on for a single-frame one.
        result = 1;
    }
    *cursor = nullptr;
    return result;
}

MulFrameSession *FirstSessionFor(MulFrameSession *s, uint32_t id) {
    for (; s; s = s->Next)
        if (s->Def && IdBytesEqual(s->Def->RespID, id)) return s;
    return nullptr;
}
