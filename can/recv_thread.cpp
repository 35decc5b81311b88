// The receive thread: owns the adapter, takes one message per pass, matches
// it to the frame definitions, hands transfers to the reassembly, answers
// where the driver is slave and records single frames in the table.
#include "can/recv_thread.h"

#include <cstring>

#include "can/adapter.h"
#include "can/adapter_wake.h"
#include "can/id_index.h"
#include "can/link_state.h"
#include "can/mul_announce.h"
#include "can/mul_assembly.h"
#include "can/recv_table.h"
#include "can/resp_match.h"
#include "can/send_gate.h"

namespace {

constexpr int32_t RECV_WAIT_MS = 1000;
// After an adapter error (not a plain time-out) the next pass waits a little,
// so a failing channel does not spin the thread.
constexpr uint32_t RECV_ERROR_PAUSE_MS = 10;

int32_t FrameTypeOf(const CanMsg *msg) {
    return (msg->Extended ? FRAME_EXT_DATA : FRAME_STD_DATA) + (msg->Remote ? 1 : 0);
}

void Decode(const CanMsg *msg, RecvFrame *f) {
    std::memset(f, 0, sizeof *f);
    f->Id = msg->Id;
    f->Len = msg->Len > 8 ? 8 : msg->Len;
    std::memcpy(f->Data, msg->Data, f->Len);
    f->FrameType = FrameTypeOf(msg);
    f->Fresh = 1;
}

// A slave definition's answer goes out under its template lock, so a host
// write never sends or changes half of it meanwhile.
void Answer(CanLink *link, const FrameDef *def, TxFrame *tx,
            int (*gated)(const FrameDef *, TxFrame *, CanLink *)) {
    if (def->TransType) {
        TemplateGuard held(def);
        gated(def, tx, link);
    }
    UpdateLamp(link, def, 1);
}

// 1 when the frame belonged to a transfer.
int Assemble(CanLink *link, const RecvFrame *f, MulFrameSession *s, TxFrame *tx) {
    MulFrameSession *delivered = nullptr;
    int taken = 0;
    if (s->Def->MulFrameType == 2)
        taken = HeadAssemble(f, s, &delivered, link);
    else if (DefAnnounces(s->Def))
        taken = AnnounceAssemble(f, s, &delivered, link);
    else if (s->Def->MulFrameType == 1)
        taken = SeqAssemble(f, s, &delivered, link);
    if (taken && delivered && delivered->Def && delivered->Def->Slave)
        Answer(link, delivered->Def, tx, GatedSendMulFrame);
    return taken;
}

// One received frame into one entry of the index.
void Deliver(CanLink *link, IdEntry *e, RecvFrame *f) {
    if (e->Announced && AnnounceStart(f, e->Announced, link)) return;
    if (e->Session && e->Session->Def && Assemble(link, f, e->Session, &link->AnswerTx)) return;
    if (!e->Single) return;
    if (e->Single->Slave) Answer(link, e->Single, &link->AnswerTx, GatedSendFrame);
    f->StoreTick = OsTickCount();
    StoreRecvEntry(link, e, f);
}

void RunPasses(CanLink *link) {
    CanMsg msg;
    while (link->StopFlag.load() == 0) {
        std::memset(&msg, 0, sizeof msg);
        int32_t got = AdapterReceive(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL, &msg, 1,
                                     RECV_WAIT_MS);
        if (got < 0) OsSleep(RECV_ERROR_PAUSE_MS);
        if (got < 1) continue;
        CanLinkDispatch(link, &msg);
    }
}

void CloseDevice() {
    AdapterReset(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL);
    AdapterClose(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX);
}

}  // namespace

int CanDeviceOpen(const CanLink *link) {
    if (!link) return 0;
    CanChannelConfig config;
    std::memset(&config, 0, sizeof config);
    config.Word[4] = uint32_t(link->BaudRate) / 1000;  // kbit/s
    if (!AdapterOpen(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, 0)) {
        AdapterClose(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX);
        return 0;
    }
    // Before the start, so that a flood of other identifiers never fills the
    // adapter's queue and pushes answers out.
    ListenToIndex(link->Ids);
    if (!AdapterInit(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL, &config) ||
        !AdapterStart(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL)) {
        CloseDevice();
        return 0;
    }
    return 1;
}

void CanLinkDispatch(CanLink *link, const CanMsg *msg) {
    if (!link || !msg || !link->Ids) return;
    const IdIndex *index = link->Ids;
    RecvFrame f;
    Decode(msg, &f);
    const int32_t ext = msg->Extended ? 1 : 0;
    // The data as PackRule packs it (byte 1 lowest), made when an entry with
    // a data match first asks for it.
    uint64_t data = 0;
    bool packed = false;
    // One index search per identifier mask in use: the entries of the
    // frame's key under that mask are the ones the store fills.
    for (int32_t m = 0; m < index->MaskCount; ++m) {
        IdEntry *e, *end;
        MaskedRange(index, index->Masks[m], msg->Id, &e, &end);
        for (; e != end; ++e) {
            if (!e->Served || (e->Ext >= 0 && e->Ext != ext)) continue;
            // A definition's own entry takes only data frames its match takes.
            if (e->Matched) {
                if (IsRemoteFrameType(f.FrameType)) continue;
                if (!packed) {
                    for (int i = 7; i >= 0; --i) data = data << 8 | f.Data[i];
                    packed = true;
                }
                if (!PackedTakes(e->Match, e->Fail, data, f.Len)) continue;
            }
            Deliver(link, e, &f);
        }
    }
}

void RecvThread(void *arg) {
    auto *link = static_cast<CanLink *>(arg);
    if (!link) return;
    if (link->FrameList && CanDeviceOpen(link)) {
        // A stop during the open leaves the state alone: the thread then
        // closes the device at once.
        if (ChangeLinkState(link, LINK_OPENING, LINK_OPEN)) RunPasses(link);
        CloseDevice();
    }
    ChangeLinkState(link, LINK_OPENING, LINK_FAILED);
    OsSetEvent(&link->ThreadEnd);
}
