#include "adapters/socketcan/sc_frame.h"

#include <cstring>

int ScEncodeFrame(const CanMsg *msg, can_frame *out, BusError *err) {
    std::memset(out, 0, sizeof *out);
    if (msg->Len > CAN_MAX_DLEN) {
        BusFail(err, "a CAN frame carries at most 8 data bytes, not %u", msg->Len);
        return 0;
    }
    // Any non-zero Extended or Remote counts, as on reception.
    canid_t mask = msg->Extended ? CAN_EFF_MASK : CAN_SFF_MASK;
    if (msg->Id & ~mask) {
        BusFail(err, "identifier 0x%X does not fit %s", msg->Id,
              msg->Extended ? "29 bits" : "11 bits (a standard frame)");
        return 0;
    }
    out->can_id = msg->Id | (msg->Extended ? CAN_EFF_FLAG : 0) | (msg->Remote ? CAN_RTR_FLAG : 0);
    out->can_dlc = msg->Len;
    // A remote frame has a length (the one asked for) but no data on the wire.
    if (!msg->Remote) std::memcpy(out->data, msg->Data, msg->Len);
    return 1;
}

int ScDecodeFrame(const void *frame, size_t bytes, CanMsg *out) {
    // A socket without CAN_RAW_FD_FRAMES gets classic frames only; anything of
    // another size is not one.
    if (bytes != CAN_MTU) return 0;
    can_frame f;
    std::memcpy(&f, frame, sizeof f);
    if ((f.can_id & CAN_ERR_FLAG) || f.can_dlc > CAN_MAX_DLEN) return 0;
    std::memset(out, 0, sizeof *out);
    int extended = (f.can_id & CAN_EFF_FLAG) != 0;
    out->Id = f.can_id & (extended ? CAN_EFF_MASK : CAN_SFF_MASK);
    out->Extended = static_cast<uint8_t>(extended);
    out->Remote = static_cast<uint8_t>((f.can_id & CAN_RTR_FLAG) != 0);
    out->Len = f.can_dlc;
    if (!out->Remote) std::memcpy(out->Data, f.data, f.can_dlc);
    return 1;
}
