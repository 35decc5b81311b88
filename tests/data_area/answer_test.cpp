// Answers a panel can trust: reads and writes with the optional attributes
// of their definitions (data match, echo, negative answer, acknowledged
// write, receive time-out, shared template) against a device on the bus.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "adapters/virtual/vbus_peer.h"
#include "can/id_bytes.h"
#include "protocol/attr_value.h"
#include "tests/data_area/link_fixture.h"

namespace {

void SetHex(uint8_t *field, int32_t *len, const char16_t *text) { *len = AttrHexBytes(text, field, FRAME_FIELD_BYTES); }

void SetData(FrameDef *def, const char16_t *text) { def->DataLen = AttrHexBytes(text, def->Data, FRAME_FIELD_BYTES); }

// An SDO server of node 1 on a peer of its own: every upload request
// 601#40 ii ii ss is answered with 581#4B ii ii ss vv vv, vv the object's
// value; requests are gathered and answered in a shuffled order after a
// random delay, as a busy device would. Objects in `aborted` answer with an
// abort of their index.
class SdoServer {
public:
    std::vector<uint16_t> aborted;
    uint16_t ValueOf(uint16_t index) const { return uint16_t(index * 3 + 7); }

    void Start() {
        peer_ = VbusPeerOpen();
        ASSERT_NE(peer_, 0);
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (peer_) VbusPeerClose(peer_);
        peer_ = 0;
    }
    ~SdoServer() { Stop(); }

private:
    void Run() {
        std::mt19937 rnd(11);
        std::vector<CanMsg> pending;
        while (running_) {
            CanMsg m;
            const bool got = VbusPeerRecv(peer_, &m, 1) == 1;
            if (got && m.Id == 0x601 && m.Len >= 4) pending.push_back(m);
            // Answer when a few are waiting or the bus went quiet.
            if (pending.empty() || (got && pending.size() < 3)) continue;
            std::shuffle(pending.begin(), pending.end(), rnd);
            for (const CanMsg &req : pending) {
                OsSleep(rnd() % 3);
                const uint16_t index = uint16_t(req.Data[1] | req.Data[2] << 8);
                const bool abort = std::find(aborted.begin(), aborted.end(), index) != aborted.end();
                const uint16_t v = ValueOf(index);
                std::vector<uint8_t> reply =
                    abort ? std::vector<uint8_t>{0x80, req.Data[1], req.Data[2], req.Data[3], 0x00, 0x00, 0x02, 0x06}
                          : std::vector<uint8_t>{0x4B, req.Data[1], req.Data[2], req.Data[3], uint8_t(v), uint8_t(v >> 8), 0, 0};
                CanMsg a = MakeMsg(0x581, reply);
                VbusPeerSend(peer_, &a);
            }
            pending.clear();
        }
    }
    int peer_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class AnswerTest : public LinkFixture {
protected:
    // An SDO upload of object index (subindex 0): the value in bytes 5 and 6.
    FrameDef *AddUpload(uint16_t index) {
        FrameDef *def = AddDef(0x601, 0x581);
        def->TransType = 1;
        def->bTime = 1;
        def->outTIME = 1000;
        def->Data[0] = 0x40;
        def->Data[1] = uint8_t(index);
        def->Data[2] = uint8_t(index >> 8);
        def->PartInfo.ByteOrder = 0;
        def->PartInfo.DataStart = 5;
        def->PartInfo.DataByteLen = 2;
        FrameOptions *o = AddFrameOptions(def);
        SetHex(o->RespEcho, &o->RespEchoLen, u"00FFFFFF");
        SetHex(o->RespFail, &o->RespFailLen, u"80");
        return def;
    }
    int Read(FrameDef *def, uint16_t *word) {
        DataStep step = Step('W', 0, 0);
        return ReadDataArea(link_, &state_, def, &step, word, 1);
    }
    int Write(FrameDef *def, uint16_t value, uint32_t address = 0) {
        DataStep step = Step('W', address, address);
        return WriteDataArea(link_, &state_, def, &step, &value, 1);
    }
    SdoServer server_;
};

// Readers of different objects of one node, many threads at once, a device
// that answers in random order: each read gives its own object's value or
// fails, never another's; an aborted object always fails.
TEST_F(AnswerTest, ReadersOfOneIdentifierNeverTakeEachOthersAnswer) {
    constexpr int kObjects = 6, kReads = 25;
    std::vector<FrameDef *> defs;
    for (int k = 0; k < kObjects; ++k) defs.push_back(AddUpload(uint16_t(0x6040 + k)));
    server_.aborted = {0x6045};
    StartLink();
    server_.Start();
    std::atomic<int> wrong{0}, good{0}, abortedOk{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < kObjects; ++k) {
        readers.emplace_back([&, k] {
            const uint16_t index = uint16_t(0x6040 + k);
            for (int i = 0; i < kReads; ++i) {
                uint16_t w = 0;
                const int r = Read(defs[size_t(k)], &w);
                if (index == 0x6045) abortedOk += r == 1;
                else if (r == 1 && w != server_.ValueOf(index)) ++wrong;
                else good += r == 1;
            }
        });
    }
    for (std::thread &t : readers) t.join();
    server_.Stop();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(abortedOk.load(), 0) << "an abort read as a value";
    // Each read waits up to 1 s for a device that answers within a few ms.
    EXPECT_EQ(good.load(), (kObjects - 1) * kReads);
}

// A read's answer against the definition's negative answer; a write that
// waits for its acknowledgement against what the device sends back.
TEST_F(AnswerTest, NegativeAnswersAndAcknowledgedWrites) {
    FrameDef *read = AddDef(0x602, 0x582);
    read->TransType = 1;
    read->bTime = 1;
    FrameOptions *negative = AddFrameOptions(read);
    SetHex(negative->RespFail, &negative->RespFailLen, u"7F22");
    FrameDef *write = AddDef(0x603, 0x583);
    write->TransType = 1;
    write->outTIME = 150;
    write->PartInfo.OperType = 1;
    write->PartInfo.DataStart = 5;
    write->PartInfo.DataByteLen = 2;
    SetData(write, u"2B40600000000000");
    write->AckLen = AttrHexBytes(u"6040600000000000", write->ACKData, FRAME_FIELD_BYTES);
    FrameOptions *o = AddFrameOptions(write);
    o->AckWait = 1;
    SetHex(o->RespFail, &o->RespFailLen, u"80");
    FrameDef *plain = AddDef(0x604, 0x584);  // TransType 1 without AckWait: as before
    plain->TransType = 1;
    plain->PartInfo.OperType = 1;
    StartLink();

    struct Case {
        const char *name;
        FrameDef *def;
        std::vector<uint8_t> reply;  // empty: the device stays silent
        uint32_t delayMs;
        int result;
    };
    const Case cases[] = {
        {"read: positive answer", read, {0x62, 0xF1, 0x90, 0x12, 0x34}, 0, 1},
        {"read: negative response", read, {0x7F, 0x22, 0x31}, 0, 0},
        {"read: 7F of another service is a value", read, {0x7F, 0x2E, 0x31}, 0, 1},
        {"write: acknowledged", write, {0x60, 0x40, 0x60, 0, 0, 0, 0, 0}, 0, 1},
        {"write: acknowledged late, within outTIME", write, {0x60, 0x40, 0x60, 0, 0, 0, 0, 0}, 60, 1},
        {"write: no acknowledgement", write, {}, 0, 0},
        {"write: aborted", write, {0x80, 0x40, 0x60, 0, 0, 0, 2, 6}, 0, 0},
        {"write: answer that is not the acknowledgement, then silence", write, {0x43, 0x40, 0x60, 0}, 0, 0},
        {"write without AckWait: done without an answer", plain, {}, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device_.Silence();
        const uint32_t cob = IdFromBytes(c.def->COBID), resp = IdFromBytes(c.def->RespID);
        if (!c.reply.empty()) device_.Answer(cob, c.reply, resp, c.delayMs);
        uint16_t w = 0x1234;
        EXPECT_EQ(c.def == read ? Read(c.def, &w) : Write(c.def, w), c.result);
    }
    // A staged write waits for nothing and sends nothing.
    device_.Silence();
    state_.CtrlBit.store(1);
    EXPECT_EQ(Write(write, 5), 1);
    state_.CtrlBit.store(0);
}

// UDS reads of two data identifiers on one pair of identifiers (7E0 asks,
// 7E8 answers). Each definition's data match is the positive response's
// service and its own identifier (62 DD DD after the ISO-TP length byte),
// so it takes no answer of the other identifier; its negative answer is
// 7F 22 and any code. The negative response repeats the service but not
// the data identifier: it gets past the data match and fails the read at
// once, while the same definition written with an echo of the identifier
// does not see it as its answer and fails only when outTIME is over.
TEST_F(AnswerTest, UdsReadsByDataIdentifier) {
    auto addRead = [&](uint16_t did, bool echo) {
        FrameDef *def = AddDef(0x7E0, 0x7E8);
        def->TransType = 1;
        def->bTime = 1;
        def->outTIME = 800;
        const uint8_t request[8] = {0x03, 0x22, uint8_t(did >> 8), uint8_t(did), 0, 0, 0, 0};
        std::copy(request, request + 8, def->Data);
        def->PartInfo.DataStart = 5;
        def->PartInfo.DataByteLen = 2;
        FrameOptions *o = AddFrameOptions(def);
        if (echo) {
            SetHex(o->RespMatch, &o->RespMatchLen, u"0062");
            SetHex(o->RespMatchMask, &o->RespMatchMaskLen, u"00FF");
            SetHex(o->RespEcho, &o->RespEchoLen, u"0000FFFF");
        } else {
            const uint8_t match[4] = {0x00, 0x62, uint8_t(did >> 8), uint8_t(did)};
            std::copy(match, match + 4, o->RespMatch);
            o->RespMatchLen = 4;
            SetHex(o->RespMatchMask, &o->RespMatchMaskLen, u"00FFFFFF");
        }
        SetHex(o->RespFail, &o->RespFailLen, u"007F22");
        SetHex(o->RespFailMask, &o->RespFailMaskLen, u"00FFFF");
        return def;
    };
    FrameDef *speed = addRead(0x1001, false);
    FrameDef *other = addRead(0x1002, false);
    FrameDef *echoed = addRead(0x1001, true);
    (void)other;
    StartLink();

    struct Case {
        const char *name;
        FrameDef *def;
        std::vector<uint8_t> reply;
        int result;
        uint16_t value;
        bool quick;  // over well before outTIME (800 ms)
    };
    const Case cases[] = {
        {"its own identifier's answer", speed, {0x05, 0x62, 0x10, 0x01, 0x12, 0x34, 0, 0}, 1, 0x1234, true},
        {"the other identifier's answer is not taken", speed, {0x05, 0x62, 0x10, 0x02, 0x56, 0x78, 0, 0}, 0, 0, false},
        {"negative response: fails at once", speed, {0x03, 0x7F, 0x22, 0x31, 0, 0, 0, 0}, 0, 0, true},
        {"negative response of another service is no answer", speed, {0x03, 0x7F, 0x2E, 0x31, 0, 0, 0, 0}, 0, 0, false},
        {"with an echo: its own answer", echoed, {0x05, 0x62, 0x10, 0x01, 0x12, 0x34, 0, 0}, 1, 0x1234, true},
        {"with an echo: the negative response fails at outTIME", echoed, {0x03, 0x7F, 0x22, 0x31, 0, 0, 0, 0}, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        device_.Silence();
        device_.Answer(0x7E0, c.reply, 0x7E8);
        uint16_t w = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Read(c.def, &w), c.result);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (c.result == 1) {
            EXPECT_EQ(w, c.value);
        }
        if (c.quick) {
            EXPECT_LT(ms.count(), 400) << "a wait to outTIME";
        }
    }
}

// A value the device sends on its own goes stale RxTimeout ms after its
// last frame, and reads 0 before the first one; without RxTimeout it stays
// as before.
TEST_F(AnswerTest, ReceiveTimeOut) {
    FrameDef *timed = AddDef(0x201, 0x181);
    timed->Slave = 1;
    AddFrameOptions(timed)->RxTimeout = 80;
    FrameDef *plain = AddDef(0x202, 0x182);
    plain->Slave = 1;
    StartLink();
    uint16_t w[4] = {};
    EXPECT_EQ(Read(timed, w), 0) << "before the first frame";
    EXPECT_EQ(Read(plain, w), 1) << "without RxTimeout: zeros, as before";
    device_.Send(0x181, {0x12, 0x34});
    device_.Send(0x182, {0x56, 0x78});
    ASSERT_TRUE(WaitFresh(0x181, 1));
    ASSERT_TRUE(WaitFresh(0x182, 1));
    EXPECT_EQ(Read(timed, w), 1);
    EXPECT_EQ(w[0], 0x1234);
    OsSleep(120);
    EXPECT_EQ(Read(timed, w), 0) << "the device fell silent";
    EXPECT_EQ(Read(plain, w), 1);
    EXPECT_EQ(w[0], 0x5678);
    device_.Send(0x181, {0x9A, 0xBC});
    for (int i = 0; i < 200 && Read(timed, w) != 1; ++i) OsSleep(1);
    EXPECT_EQ(w[0], 0x9ABC) << "fresh again";
}

// Write definitions of one frame that share their template: each writes its
// own bytes and every frame carries the others' last values.
TEST_F(AnswerTest, SharedTemplateKeepsEachSignal) {
    FrameDef *setpoint = AddDef(0x201, 0);
    FrameDef *enable = AddDef(0x201, 0);
    for (FrameDef *d : {setpoint, enable}) {
        d->PartInfo.OperType = 1;
        d->PartInfo.ByteOrder = 0;
        d->PartInfo.DataByteLen = 2;
        SetData(d, u"0000000000000000");
        AddFrameOptions(d)->ShareData = 1;
    }
    enable->PartInfo.DataStart = 4;
    FrameDef *alone = AddDef(0x201, 0);  // without ShareData: its own template, as before
    alone->PartInfo.OperType = 1;
    alone->PartInfo.DataByteLen = 1;
    SetData(alone, u"0000000000000000");
    LinkSharedTemplates(bus_.defs);
    StartLink();
    EXPECT_EQ(Write(setpoint, 1500), 1);
    EXPECT_EQ(Write(enable, 0x0001), 1);
    EXPECT_EQ(Write(alone, 0x00FF), 1);
    ASSERT_TRUE(device_.WaitFrames(3));
    const std::vector<SeenFrame> f = device_.Frames();
    auto bytes = [](const CanMsg &m) { return std::vector<uint8_t>(m.Data, m.Data + m.Len); };
    EXPECT_EQ(bytes(f[0].Msg), (std::vector<uint8_t>{0xDC, 0x05, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes(f[1].Msg), (std::vector<uint8_t>{0xDC, 0x05, 0, 0x01, 0x00, 0, 0, 0}));
    EXPECT_EQ(bytes(f[2].Msg), (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
    // Reading back a shared definition gives the shared template.
    uint16_t w = 0;
    DataStep back = Step('W', 0, 0, 1);
    EXPECT_EQ(ReadDataArea(link_, &state_, enable, &back, &w, 1), 1);
    EXPECT_EQ(w, 0x0001);
}

}  // namespace
