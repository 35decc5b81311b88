// Matching a received identifier against the frame definitions.
#include "can/recv_thread.h"

int IdBytesEqual(const uint8_t *idBytes, uint32_t id) {
    if (!idBytes) return 0;
    uint32_t v = (uint32_t(idBytes[0]) << 24) | (uint32_t(idBytes[1]) << 16) |
                 (uint32_t(idBytes[2]) << 8) | uint32_t(idBytes[3]);
    return v == id;
}

int FindFrameDef(FrameDef **cursor, uint32_t id) {
    if (!cursor) return 0;
    int result = 0;
    for (FrameDef *def = *cursor; def; def = def->Next) {
        // A definition that neither answers nor expects an answer serves nothing.
        if (!IdBytesEqual(def->RespID, id) || (!def->Slave && !def->TransType)) continue;
        if (def->MulFrameType == 0) {
            *cursor = def;
            return 1;
        }
        result = 1;
    }
    *cursor = nullptr;
    return result;
}
