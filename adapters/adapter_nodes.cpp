// Nodes of a tool's own on a bus, beside the driver's channel. How a node
// takes part is its backend's (BusBackend::openNode): a peer of the virtual
// bus, a socket of its own on UDP and SocketCAN, the adapter itself on slcan
// where no other host holds it.
#include <new>

#include "adapters/adapter_tools.h"
#include "adapters/bus_backend.h"
#include "adapters/channel.h"
#include "os/os.h"

struct AdapterNode {
    const BusBackend *backend;
    void *bus;
};

extern "C" {

CANADAPTER_API AdapterNode *HMICAN_CALL AdapterNodeOpenAt(const char *setting, uint32_t kbit) {
    BusError e, why;
    why.text[0] = '\0';
    const char *args;
    const BusBackend *b = BusSplitSetting(setting ? setting : "", "AdapterNodeOpen", &args, &e);
    if (!b) return ChannelNoteFailure(e), nullptr;
    void *room = OsAlloc(sizeof(AdapterNode));
    if (!room) return ChannelNoteFailure(BusError{"memory short"}), nullptr;
    void *bus = b->openNode(args, &why);
    if (bus && b->start(bus, kbit, &why)) return new (room) AdapterNode{b, bus};
    if (bus) b->close(bus);
    OsFree(room);
    BusFail(&e, "a node on '%s': %s", setting, why.text);
    ChannelNoteFailure(e);
    return nullptr;
}

CANADAPTER_API AdapterNode *HMICAN_CALL AdapterNodeOpen(const char *setting) {
    return AdapterNodeOpenAt(setting, 0);
}

CANADAPTER_API void HMICAN_CALL AdapterNodeClose(AdapterNode *node) {
    if (!node) return;
    node->backend->stop(node->bus);
    node->backend->close(node->bus);
    OsFree(node);
}

CANADAPTER_API uint32_t HMICAN_CALL AdapterNodeSend(AdapterNode *node, const CanMsg *msg) {
    if (!node || !msg || msg->Len > 8) return 0;
    return node->backend->send(node->bus, msg, nullptr) ? 1 : 0;
}

CANADAPTER_API int32_t HMICAN_CALL AdapterNodeRecv(AdapterNode *node, CanMsg *msg, uint32_t waitMs) {
    if (!node || !msg) return -1;
    BusError why;
    why.text[0] = '\0';
    const int got = node->backend->recv(node->bus, msg, waitMs, &why);
    if (got < 0 && why.text[0]) ChannelNoteFailure(why);
    return got;
}

}  // extern "C"
