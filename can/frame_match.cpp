// Matching a received identifier against the frame definitions.
#include "can/recv_thread.h"

#include "can/id_bytes.h"

int IdBytesEqual(const uint8_t *idBytes, uint32_t id) {
    if (!idBytes) return 0;
    return IdFromBytes(idBytes) == id;
}

int FindFrameDef(FrameDef **cursor, uint32_t id) {
    if (!cursor) return 0;
    int result = 0;
    for (FrameDef *def = *cursor; def; def = def->Next) {
        if (!IdBytesEqual(def->RespID, id) || !DefServes(def)) continue;
        if (def->MulFrameType == 0) {
            *cursor = def;
            return 1;
        }
        result = 1;
    }
    *cursor = nullptr;
    return result;
}
