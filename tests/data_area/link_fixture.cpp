#include "tests/data_area/link_fixture.h"

#include <chrono>
#include <cstring>

#include "adapters/virtual/vbus_peer.h"
#include "can/recv_table.h"
#include "can/recv_thread.h"
#include "os/os.h"

void PutId(uint8_t *field, uint32_t id) {
    field[0] = uint8_t(id >> 24);
    field[1] = uint8_t(id >> 16);
    field[2] = uint8_t(id >> 8);
    field[3] = uint8_t(id);
}

CanMsg MakeMsg(uint32_t id, const std::vector<uint8_t> &data) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id;
    m.Len = uint8_t(data.size());
    if (!data.empty()) std::memcpy(m.Data, data.data(), data.size());
    return m;
}

void Device::Start() {
    peer_ = VbusPeerOpen();
    ASSERT_GT(peer_, 0);
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void Device::Stop() {
    if (!running_) return;
    running_ = false;
    thread_.join();
    VbusPeerClose(peer_);
    peer_ = 0;
}

void Device::Answer(uint32_t requestId, const std::vector<uint8_t> &reply, uint32_t replyId,
                    uint32_t delayMs, std::function<void()> action) {
    std::lock_guard<std::mutex> l(mutex_);
    rules_.push_back({requestId, MakeMsg(replyId, reply), !reply.empty(), delayMs, std::move(action)});
}

void Device::Silence() {
    std::lock_guard<std::mutex> l(mutex_);
    rules_.clear();
}

void Device::Send(uint32_t id, const std::vector<uint8_t> &data) {
    CanMsg m = MakeMsg(id, data);
    VbusPeerSend(peer_, &m);
}

std::vector<SeenFrame> Device::Frames() {
    std::lock_guard<std::mutex> l(mutex_);
    return frames_;
}

size_t Device::FrameCount() {
    std::lock_guard<std::mutex> l(mutex_);
    return frames_.size();
}

void Device::ClearFrames() {
    std::lock_guard<std::mutex> l(mutex_);
    frames_.clear();
}

bool Device::WaitFrames(size_t count, uint32_t waitMs) {
    std::unique_lock<std::mutex> l(mutex_);
    return seen_.wait_for(l, std::chrono::milliseconds(waitMs), [&] { return frames_.size() >= count; });
}

void Device::Run() {
    while (running_) {
        CanMsg m;
        if (!VbusPeerRecv(peer_, &m, 10)) continue;
        Rule rule{};
        bool found = false;
        {
            std::lock_guard<std::mutex> l(mutex_);
            frames_.push_back({m, OsTickCount()});
            for (const Rule &r : rules_)
                if (r.RequestId == m.Id) {
                    rule = r;
                    found = true;
                    break;
                }
        }
        seen_.notify_all();
        if (!found) continue;
        if (rule.DelayMs) OsSleep(rule.DelayMs);
        if (rule.Action) rule.Action();
        if (rule.HasReply) VbusPeerSend(peer_, &rule.Reply);
    }
}

FrameDef *LinkFixture::AddDef(uint32_t cobid, uint32_t respid) {
    FrameDef *def = NewFrameDef();
    EXPECT_NE(def, nullptr);
    def->No = nextNo_++;
    PutId(def->COBID, cobid);
    PutId(def->RespID, respid);
    def->DataLen = 8;
    def->outTIME = 200;
    def->OpLampBitNo = LAMP_NONE;
    def->PartInfo.PartType = PART_TYPE_WORD;
    def->PartInfo.OperType = 0;
    def->PartInfo.ByteOrder = 1;
    def->PartInfo.DataStart = 1;
    def->PartInfo.DataByteLen = 8;
    FrameDef **tail = &link_.FrameList;
    while (*tail) tail = &(*tail)->Next;
    *tail = def;
    return def;
}

void LinkFixture::StartLink() {
    for (FrameDef *d = link_.FrameList; d; d = d->Next) {
        if (d->MulFrameType == 0) continue;
        auto *s = static_cast<MulFrameSession *>(OsAlloc(sizeof(MulFrameSession)));
        ASSERT_NE(s, nullptr);
        s->No = d->No;
        s->Def = d;
        ASSERT_TRUE(OsCreateEvent(&s->Done, 1, 0));
        s->Next = link_.MulSessions;
        link_.MulSessions = s;
    }
    link_.BaudRate = 1000000;
    link_.CtrlBytes = ctrl_;
    link_.LampBytes = lamp_;
    link_.StopFlag = &stop_;
    link_.ThreadEnd = &threadEnd_;
    ASSERT_TRUE(OsCreateEvent(&threadEnd_, 1, 0));
    ASSERT_TRUE(CanLinkPrepare(&link_));
    device_.Start();
    ASSERT_TRUE(OsCreateThread(&thread_, 64 * 1024, RecvThread, &link_));
    started_ = true;
    for (int i = 0; i < 400 && !(link_.TableReady.load() && VbusChannelState() == 3); i++) OsSleep(5);
    ASSERT_EQ(VbusChannelState(), 3);
    ASSERT_TRUE(link_.TableReady.load());
}

void LinkFixture::TearDown() {
    if (started_) {
        stop_ = 1;
        device_.Send(0x7FE, {});  // wakes the receive thread's wait
        EXPECT_TRUE(OsWaitEvent(&threadEnd_, 5000));
        OsDestroyThread(&thread_);
        CanLinkRelease(&link_);
    }
    device_.Stop();
    OsDestroyEvent(&threadEnd_);
    while (MulFrameSession *s = link_.MulSessions) {
        link_.MulSessions = s->Next;
        OsDestroyEvent(&s->Done);
        OsFree(s);
    }
    FreeFrameList(link_.FrameList);
    link_.FrameList = nullptr;
}

MulFrameSession *LinkFixture::SessionOf(const FrameDef *def) {
    for (MulFrameSession *s = link_.MulSessions; s; s = s->Next)
        if (s->No == def->No) return s;
    return nullptr;
}

bool LinkFixture::WaitFresh(uint32_t key, int fresh, uint32_t waitMs) {
    for (uint32_t waited = 0; waited < waitMs; waited += 2) {
        uint8_t data[8];
        if (GetRecvData(key, data, &link_) && IsRecvFresh(key, &link_) == fresh) return true;
        OsSleep(2);
    }
    return false;
}

DataStep LinkFixture::Step(uint8_t type, uint32_t address, uint32_t matchStart, int32_t matchOther) {
    DataStep s{};
    s.Type = type;
    s.Area = AREA_CDATA;
    s.Address = address;
    s.MatchStart = matchStart;
    s.MatchOther = matchOther;
    return s;
}
