/*
 * Builds a definition list, creates one link from it and drives that link over the virtual bus.
 * Add appends definitions until Prepare closes the list with the SYNC_ID one and creates the link;
 * Start then adds the peer and starts the link. From there the peer side sends and collects
 * frames, with Sync as a barrier between them. ChannelTest opens the device directly after Prepare
 * instead.
 */
#include "tests/can/can_rig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "can/mul_session.h"
#include "can/recv_table.h"
#include "can/recv_thread.h"
#include "os/os.h"
#include "tests/support/can_frame.h"

void SetId(uint8_t *field, uint32_t id) {
    field[0] = uint8_t(id >> 24);
    field[1] = uint8_t(id >> 16);
    field[2] = uint8_t(id >> 8);
    field[3] = uint8_t(id);
}

CanMsg Msg(uint32_t id, std::vector<uint8_t> data, bool ext, bool remote) {
    return MakeCanMsg(id, data, ext, remote);
}

// The link goes before the list, because its sessions point into the definitions.
CanRig::~CanRig() {
    CanLinkDestroy(link);
    if (peer) VbusPeerClose(peer);
    FreeFrameList(first_);
    AdapterFailNext(0);
}

FrameDef *CanRig::Add(uint32_t respId, int32_t slave, int32_t transType, uint8_t mulType) {
    FrameDef *d = NewFrameDef();
    d->No = nextNo_++;
    d->Slave = slave;
    d->TransType = transType;
    d->MulFrameType = mulType;
    if (mulType != 0) AddMulBuffers(d);
    d->OpLampBitNo = LAMP_NONE;
    SetId(d->RespID, respId);
    SetId(d->COBID, respId + 0x80);
    (last_ ? last_->Next : first_) = d;
    last_ = d;
    return d;
}

bool CanRig::Prepare() {
    // A repeated call ends here, so the sync definition is appended once.
    if (link) return true;
    Add(SYNC_ID, 0, 1);
    link = CanLinkCreate(first_, baud);
    if (!link) return false;
    ctrl = link->CtrlBytes;
    lamp = link->LampBytes;
    return true;
}

bool CanRig::Start() {
    if (!Prepare()) return false;
    if (!peer) peer = VbusPeerOpen();
    if (!CanLinkStart(link)) return false;
    return CanLinkAwaitOpen(link, 3000) && AdapterChannelState() == 3;
}

bool CanRig::Stop(uint32_t limitMs) {
    if (!link) return true;
    const uint32_t t0 = OsTickCount();
    CanLinkStop(link);
    // The unsigned difference stays right when the tick count wraps.
    return OsTickCount() - t0 <= limitMs;
}

MulFrameSession *CanRig::Session(const FrameDef *def) {
    for (MulFrameSession *s = link ? link->MulSessions : nullptr; s; s = s->Next)
        if (s->Def == def) return s;
    return nullptr;
}

bool CanRig::WaitDelivered(const FrameDef *def, uint64_t count, uint32_t waitMs) {
    for (uint32_t waited = 0; waited < waitMs; ++waited) {
        if (SessionDoneMark(def, link) >= count) return true;
        OsSleep(1);
    }
    return SessionDoneMark(def, link) >= count;
}

void CanRig::Send(const CanMsg &m) { EXPECT_EQ(VbusPeerSend(peer, &m), 1); }

bool CanRig::Sync() {
    // The byte changes with each call, so a sync frame left in the table by the call before is not
    // taken for this one. It wraps from 255 to 0.
    uint8_t mark = ++syncCount_;
    Send(Msg(SYNC_ID, {mark}));
    for (int i = 0; i < 5000; ++i) {
        uint8_t data[8] = {};
        if (GetRecvData(SYNC_ID, data, link) && data[0] == mark) return true;
        OsSleep(1);
    }
    return false;
}

std::vector<CanMsg> CanRig::Collect(uint32_t waitMs) {
    std::vector<CanMsg> out;
    CanMsg m;
    while (VbusPeerRecv(peer, &m, waitMs) == 1) out.push_back(m);
    return out;
}

void ChannelTest::SetUp() {
    AddDefs();
    ASSERT_TRUE(rig.Prepare());
    rig.peer = VbusPeerOpen();
    ASSERT_EQ(CanDeviceOpen(rig.link), 1);
}

void ChannelTest::TearDown() {
    AdapterReset(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL);
    AdapterClose(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX);
}
