// A CanLink made, started and stopped through the link's own entries, with
// the caller's definitions and a peer on the virtual bus: what the driver
// sets up at start, in small.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_peer.h"
#include "can/can_link.h"

// The rig appends a definition for this identifier; Sync() uses it to know
// that the thread has handled everything sent before.
constexpr uint32_t SYNC_ID = 0x7FE;

void SetId(uint8_t *field, uint32_t id);
CanMsg Msg(uint32_t id, std::vector<uint8_t> data, bool ext = false, bool remote = false);

class CanRig {
public:
    CanRig() = default;
    ~CanRig();
    // A definition at the end of the list; No counts from 1, COBID is id + 0x80.
    FrameDef *Add(uint32_t respId, int32_t slave, int32_t transType, uint8_t mulType = 0);
    // Appends the sync definition and creates the link (CanLinkCreate).
    bool Prepare();
    // Prepare when not done, CanLinkStart, wait until the link is open.
    bool Start();
    // CanLinkStop; true when it returned within limitMs.
    bool Stop(uint32_t limitMs = 5000);
    MulFrameSession *Session(const FrameDef *def);
    // Waits until def's session has had at least `count` deliveries.
    bool WaitDelivered(const FrameDef *def, uint64_t count = 1, uint32_t waitMs = 3000);

    // Peer side.
    void Send(const CanMsg &m);
    // Waits until the thread has handled every frame sent so far.
    bool Sync();
    // Frames the driver put on the bus within waitMs after the last one.
    std::vector<CanMsg> Collect(uint32_t waitMs = 100);
    // The frames on the bus now. What the caller's own sends put there: a
    // send has delivered its frames to the peer when it returns, so without
    // a receive thread there is nothing more to wait for.
    std::vector<CanMsg> Sent() { return Collect(0); }

    int32_t baud = 500000;             // for Prepare
    CanLink *link = nullptr;           // after Prepare
    std::atomic<uint8_t> *ctrl = nullptr;  // the link's control bytes, after Prepare
    std::atomic<uint8_t> *lamp = nullptr;  // the link's lamp bytes, after Prepare
    int peer = 0;

private:
    FrameDef *first_ = nullptr;
    FrameDef *last_ = nullptr;
    uint32_t nextNo_ = 1;
    uint8_t syncCount_ = 0;
};

// The channel started without the receive thread, for tests that only send.
// AddDefs runs before Prepare.
class ChannelTest : public ::testing::Test {
protected:
    CanRig rig;
    virtual void AddDefs() {}
    void SetUp() override;
    void TearDown() override;
};
