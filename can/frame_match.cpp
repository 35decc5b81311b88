// Comparing a definition's identifier bytes with a received identifier.
#include "can/recv_thread.h"

#include "can/id_bytes.h"

int IdBytesEqual(const uint8_t *idBytes, uint32_t id) {
    if (!idBytes) return 0;
    return IdFromBytes(idBytes) == id;
}
