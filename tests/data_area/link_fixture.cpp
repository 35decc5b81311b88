#include "tests/data_area/link_fixture.h"

#include <chrono>
#include <cstring>

#include "adapters/virtual/vbus_peer.h"
#include "can/recv_table.h"
#include "can/recv_thread.h"
#include "os/os.h"

CanMsg MakeMsg(uint32_t id, const std::vector<uint8_t> &data) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id;
    m.Len = uint8_t(data.size());
    if (!data.empty()) std::memcpy(m.Data, data.data(), data.size());
    return m;
}

void Device::Start(int peer) {
    peer_ = peer;
    ASSERT_GT(peer_, 0);
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void Device::Stop() {
    if (!running_) return;
    running_ = false;
    thread_.join();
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
    FrameDef *def = BusLinkAddDef(&bus_, cobid, respid);
    EXPECT_NE(def, nullptr);
    return def;
}

FrameDef *LinkFixture::AddTransferDef(uint32_t cobid, uint32_t respid, int32_t mulFrameType,
                                      int32_t mulDataLen) {
    FrameDef *def = AddDef(cobid, respid);
    if (!def) return nullptr;
    def->MulFrameType = uint8_t(mulFrameType);
    def->CANFramType = mulFrameType == 1 ? 1 : 0;
    EXPECT_EQ(AddMulBuffers(def), 1);
    def->MulDataType = 3;
    def->MulDataLen = mulDataLen;
    def->MulDataRspLen = 2;
    def->TransType = 1;
    def->bTime = 1;
    def->PartInfo.DataByteLen = mulDataLen;
    return def;
}

void LinkFixture::StartLink() {
    ASSERT_TRUE(BusLinkStart(&bus_));
    device_.Start(bus_.peer);
}

void LinkFixture::TearDown() {
    device_.Stop();
    EXPECT_TRUE(BusLinkStop(&bus_));
}

MulFrameSession *LinkFixture::SessionOf(const FrameDef *def) {
    for (MulFrameSession *s = link_->MulSessions; s; s = s->Next)
        if (s->No == def->No) return s;
    return nullptr;
}

bool LinkFixture::WaitFresh(uint32_t key, int fresh, uint32_t waitMs) {
    for (uint32_t waited = 0; waited < waitMs; waited += 2) {
        uint8_t data[8];
        if (GetRecvData(key, data, link_) && IsRecvFresh(key, link_) == fresh) return true;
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
