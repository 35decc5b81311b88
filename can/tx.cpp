// Frame transmission: one message per adapter call; no shared state and no
// lock, so the receive thread and request threads send at the same time.
#include "can/tx.h"

#include <cstring>

#include "can/adapter.h"
#include "can/id_bytes.h"
#include "can/mul_assembly.h"
#include "os/os.h"

namespace {

int SendKind(const TxFrame *tx, uint8_t remote, uint8_t extended) {
    if (!tx) return 0;
    CanMsg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.Id = IdFromBytes(tx->Id);
    if (!remote) {  // remote frames carry no data, whatever the record holds
        int32_t len = tx->Len < 0 ? 0 : (tx->Len > 8 ? 8 : tx->Len);
        msg.Len = uint8_t(len);
        std::memcpy(msg.Data, tx->Data, size_t(len));
    }
    msg.Remote = remote;
    msg.Extended = extended;
    return AdapterTransmit(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL, &msg, 1) == 1 ? 1 : TX_REFUSED;
}

typedef int (*KindSender)(TxFrame *);

// [CANFramType][Format]
const KindSender kKinds[2][2] = {
    {SendStdData, SendStdRemote},
    {SendExtData, SendExtRemote},
};

KindSender KindOf(const FrameDef *def) {
    if (uint32_t(def->CANFramType) > 1 || uint32_t(def->Format) > 1) return nullptr;
    return kKinds[def->CANFramType][def->Format];
}

int32_t Clamp8(int32_t size, int32_t remaining) {
    if (size > 8) size = 8;
    return size < remaining ? size : remaining;
}

// One frame of a series: the definition's identifier and the given bytes
// (a sequence byte first when seq is non-zero).
int SendPiece(const FrameDef *def, KindSender send, TxFrame *tx, const uint8_t *bytes,
              int32_t size, uint32_t seq) {
    std::memset(tx, 0, sizeof *tx);
    std::memcpy(tx->Id, def->COBID, 4);
    int32_t at = 0;
    if (seq) tx->Data[at++] = uint8_t(seq);
    std::memcpy(tx->Data + at, bytes, size_t(size));
    tx->Len = size + at;
    int result = send ? send(tx) : 0;
    OsSleep(1);  // pacing after every frame, the last included
    return result;
}

}  // namespace

int SendStdData(TxFrame *tx) { return SendKind(tx, 0, 0); }
int SendStdRemote(TxFrame *tx) { return SendKind(tx, 1, 0); }
int SendExtData(TxFrame *tx) { return SendKind(tx, 0, 1); }
int SendExtRemote(TxFrame *tx) { return SendKind(tx, 1, 1); }

void FillTxFrame(const FrameDef *def, TxFrame *tx) {
    if (!def || !tx) return;
    // Definitions that share a template send the first one's.
    const FrameDef *owner = TemplateOwner(def);
    std::memcpy(tx->Id, def->COBID, 4);
    std::memcpy(tx->Data, owner->Data, 8);
    tx->Len = owner->DataLen;
}

int SendFrameDef(const FrameDef *def, TxFrame *tx) {
    if (!def || !tx) return 0;
    FillTxFrame(def, tx);
    KindSender send = KindOf(def);
    return send ? send(tx) : 0;
}

int SendUserReg(uint8_t bRemote, uint8_t bExt, TxFrame *tx) {
    if (bRemote > 1 || bExt > 1) return 0;
    return kKinds[bExt][bRemote](tx);
}

int SendMulFrame(const FrameDef *def, TxFrame *tx) {
    if (!def || !tx || (def->MulFrameType != 1 && def->MulFrameType != 2)) return 0;
    KindSender send = KindOf(def);
    int32_t total = def->MulDataRspLen < 0 ? 0 : def->MulDataRspLen;
    if (total > MUL_MAX_BYTES) total = MUL_MAX_BYTES;
    int result = 0;
    uint32_t k = 0;
    for (int32_t sent = 0; sent < total;) {
        int32_t remaining = total - sent;
        int32_t size;
        if (def->MulFrameType == 2) {
            uint8_t want = sent == 0 ? def->MulRspFirst : def->MulRspMid;
            size = Clamp8(want ? want : 8, remaining);
        } else {
            size = remaining < 7 ? remaining : 7;
            ++k;
        }
        result = SendPiece(def, send, tx, def->MulDataRsp + sent, size, k);
        // A refused frame spoils the series: the rest would reach the device
        // as a transfer with a hole, so nothing more of it goes out.
        if (result == TX_REFUSED) break;
        sent += size;
    }
    return result;
}
