#include "tests/can/can_rig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "can/recv_table.h"
#include "can/recv_thread.h"
#include "os/os.h"

void SetId(uint8_t *field, uint32_t id) {
    field[0] = uint8_t(id >> 24);
    field[1] = uint8_t(id >> 16);
    field[2] = uint8_t(id >> 8);
    field[3] = uint8_t(id);
}

CanMsg Msg(uint32_t id, std::vector<uint8_t> data, bool ext, bool remote) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id;
    m.Extended = ext;
    m.Remote = remote;
    m.Len = uint8_t(data.size());
    if (!data.empty()) std::memcpy(m.Data, data.data(), data.size() < 8 ? data.size() : 8);
    return m;
}

CanRig::CanRig() {
    link.BaudRate = 500000;
    link.CtrlBytes = ctrl;
    link.LampBytes = lamp;
    link.StopFlag = &stop;
    link.ThreadEnd = &threadEnd;
    OsCreateEvent(&threadEnd, 1, 0);
}

CanRig::~CanRig() {
    if (running_) Stop();
    if (peer) VbusPeerClose(peer);
    if (prepared_) CanLinkRelease(&link);
    for (MulFrameSession *s = link.MulSessions; s;) {
        MulFrameSession *next = s->Next;
        OsDestroyEvent(&s->Done);
        OsFree(s);
        s = next;
    }
    FreeFrameList(first_);
    OsDestroyEvent(&threadEnd);
    VbusFailNext(0);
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
    Add(SYNC_ID, 0, 1);
    MulFrameSession **tail = &link.MulSessions;
    for (FrameDef *d = first_; d; d = d->Next) {
        if (!d->MulFrameType) continue;
        auto *s = static_cast<MulFrameSession *>(OsAlloc(sizeof(MulFrameSession)));
        s->No = d->No;
        s->Def = d;
        OsCreateEvent(&s->Done, 1, 0);
        *tail = s;
        tail = &s->Next;
    }
    link.FrameList = first_;
    prepared_ = CanLinkPrepare(&link) == 1;
    return prepared_;
}

bool CanRig::Start() {
    if (!prepared_ && !Prepare()) return false;
    if (!peer) peer = VbusPeerOpen();
    if (!OsCreateThread(&thread_, 16384, RecvThread, &link)) return false;
    running_ = true;
    // The thread creates its table only after the channel has started, so
    // wait for both before a test looks at either.
    auto ready = [this] { return VbusChannelState() == 3 && link.TableReady.load() == 1; };
    for (int i = 0; i < 3000 && !ready(); ++i) {
        if (OsWaitEvent(&threadEnd, 0)) return false;
        OsSleep(1);
    }
    return ready();
}

bool CanRig::Stop(uint32_t limitMs) {
    if (!running_) return true;
    stop.store(1);
    bool ended = OsWaitEvent(&threadEnd, limitMs) != 0;
    OsWaitEvent(&threadEnd, OS_WAIT_FOREVER);
    OsDestroyThread(&thread_);
    running_ = false;
    return ended;
}

MulFrameSession *CanRig::Session(const FrameDef *def) {
    for (MulFrameSession *s = link.MulSessions; s; s = s->Next)
        if (s->Def == def) return s;
    return nullptr;
}

void CanRig::Send(const CanMsg &m) { EXPECT_EQ(VbusPeerSend(peer, &m), 1); }

bool CanRig::Sync() {
    uint8_t mark = ++syncCount_;
    Send(Msg(SYNC_ID, {mark}));
    for (int i = 0; i < 5000; ++i) {
        uint8_t data[8] = {};
        if (GetRecvData(SYNC_ID, data, &link) && data[0] == mark) return true;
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
    ASSERT_EQ(CanDeviceOpen(&rig.link), 1);
}

void ChannelTest::TearDown() {
    AdapterReset(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL);
    AdapterClose(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX);
}
