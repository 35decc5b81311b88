// A running CAN link on the virtual bus (receive thread included) and a peer
// that plays the device: it records every frame the driver sends and answers
// request frames by rule.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "can/can_link.h"
#include "can/can_msg.h"
#include "request/data_area.h"
#include "request/request.h"
#include "tests/data_area/bus_link.h"

// The n bytes at p, for comparing templates and frames with EXPECT_EQ.
inline std::vector<uint8_t> Bytes(const uint8_t *p, size_t n) { return std::vector<uint8_t>(p, p + n); }

struct SeenFrame {
    CanMsg Msg;
    uint32_t Tick;
};

class Device {
public:
    void Start(int peer);  // the peer node stays the caller's
    void Stop();
    // Answers every frame with identifier requestId by sending reply after
    // delayMs; action (if any) runs instead of or before the reply.
    void Answer(uint32_t requestId, const std::vector<uint8_t> &reply, uint32_t replyId,
                uint32_t delayMs = 0, std::function<void()> action = nullptr);
    void Silence();  // drops every rule
    void Send(uint32_t id, const std::vector<uint8_t> &data);
    std::vector<SeenFrame> Frames();
    size_t FrameCount();
    void ClearFrames();
    // Waits up to waitMs for at least count recorded frames.
    bool WaitFrames(size_t count, uint32_t waitMs = 2000);

private:
    struct Rule {
        uint32_t RequestId;
        CanMsg Reply;
        bool HasReply;
        uint32_t DelayMs;
        std::function<void()> Action;
    };
    void Run();
    int peer_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<Rule> rules_;
    std::vector<SeenFrame> frames_;
};

class LinkFixture : public ::testing::Test {
protected:
    // A definition appended to the list; call before StartLink.
    FrameDef *AddDef(uint32_t cobid, uint32_t respid);
    // A multi-frame read definition that waits for its answer (bTime 1,
    // TransType 1, MulDataType 3): transfers of up to mulDataLen bytes, in
    // numbered extended frames (mulFrameType 1) or plain ones (2).
    FrameDef *AddTransferDef(uint32_t cobid, uint32_t respid, int32_t mulFrameType, int32_t mulDataLen);
    void StartLink();
    void TearDown() override;
    MulFrameSession *SessionOf(const FrameDef *def);
    // Waits until the table holds an entry for key with the given Fresh.
    bool WaitFresh(uint32_t key, int fresh, uint32_t waitMs = 2000);

    static DataStep Step(uint8_t type, uint32_t address, uint32_t matchStart, int32_t matchOther = 0);

    BusLink bus_;
    CanLink *&link_ = bus_.link;  // from StartLink on
    RequestState &state_ = bus_.state;
    Device device_;
};

CanMsg MakeMsg(uint32_t id, const std::vector<uint8_t> &data);
