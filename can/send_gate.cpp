// The send gate: a definition's control byte and gate mode decide whether
// its frames go out.
#include "can/send_gate.h"

namespace {

typedef int (*DefSender)(const FrameDef *, TxFrame *);

int Gated(const FrameDef *def, TxFrame *tx, CanLink *link, DefSender send) {
    if (!def || !tx || !link) return 0;
    if (def->OpCtrlBitType == 0) return send(def, tx);
    if (!link->CtrlBytes) return 0;
    std::atomic<uint8_t> &ctrl = link->CtrlBytes[uint8_t(def->OpCtrlBitNo)];
    switch (def->OpCtrlBitType) {
    case 1:
        // One send per setting: taking the byte and clearing it is one step,
        // so racing senders release one frame, and a setting made while the
        // frame goes out releases the next.
        return ctrl.exchange(0) ? send(def, tx) : 0;
    case 2:
        return ctrl.load() ? send(def, tx) : 0;
    default:
        return 0;
    }
}

}  // namespace

int GatedSendFrame(const FrameDef *def, TxFrame *tx, CanLink *link) {
    return Gated(def, tx, link, SendFrameDef);
}

int GatedSendMulFrame(const FrameDef *def, TxFrame *tx, CanLink *link) {
    return Gated(def, tx, link, SendMulFrame);
}
