// Concurrent reads and writes of the same definitions while the device
// answers requests and the receive thread answers slave frames: no frame
// goes out half-written and no write is lost.
#include <atomic>
#include <thread>

#include "adapters/virtual/vbus_peer.h"
#include "os/os.h"
#include "tests/data_area/link_fixture.h"

namespace {

class StressTest : public LinkFixture {};

uint16_t Word(const CanMsg &m, int i) { return uint16_t(m.Data[2 * i] << 8 | m.Data[2 * i + 1]); }

TEST_F(StressTest, ConcurrentReadsAndWritesOfSharedDefinitions) {
    FrameDef *asked = AddDef(0x701, 0x681);  // request/response
    asked->bTime = 1;
    asked->TransType = 1;
    asked->outTIME = 500;
    FrameDef *written = AddDef(0x702, 0x682);  // two writers, one pair of words each
    written->PartInfo.OperType = 1;
    FrameDef *slave = AddDef(0x783, 0x703);  // the device asks, the driver answers
    slave->Slave = 1;
    slave->TransType = 2;
    slave->PartInfo.OperType = 1;
    StartLink();
    device_.Answer(0x701, {1, 2, 3, 4, 5, 6, 7, 8}, 0x681);

    std::atomic<bool> stop{false};
    std::atomic<int> tornReads{0}, failedReads{0}, reads{0};
    uint16_t last[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; r++)
        threads.emplace_back([&] {
            DataStep step = Step('W', 0, 0);
            while (!stop) {
                uint16_t w[2] = {};
                if (ReadDataArea(link_, &state_, asked, &step, w, 2) != 1)
                    failedReads++;
                else if (w[0] != 0x0102 || w[1] != 0x0304)
                    tornReads++;
                reads++;
                // Template reads of the write definition see whole pairs.
                DataStep back = Step('W', 0, 0, 1);
                uint16_t t[4] = {};
                ReadDataArea(link_, &state_, written, &back, t, 4);
                if (t[0] != t[1] || t[2] != t[3]) tornReads++;
            }
        });
    for (int k = 0; k < 2; k++)
        threads.emplace_back([&, k] {
            DataStep step = Step('W', uint32_t(2 * k), 0);
            DataStep toSlave = Step('W', uint32_t(2 * k), 0);
            for (uint16_t v = 1; !stop; v++) {
                uint16_t pair[2] = {v, v};
                WriteDataArea(link_, &state_, written, &step, pair, 2);
                WriteDataArea(link_, &state_, slave, &toSlave, pair, 2);
                last[k] = v;
            }
        });
    threads.emplace_back([&] {
        while (!stop) {
            device_.Send(0x703, {0});
            OsSleep(1);
        }
    });
    OsSleep(1500);
    stop = true;
    for (auto &t : threads) t.join();

    EXPECT_EQ(tornReads.load(), 0);
    // The writers flood the bus; on a loaded machine the simulated device's
    // receive queue may overflow and lose a request, and only then may a read
    // time out.
    if (VbusDropped(bus_.peer) == 0 && VbusDropped(0) == 0) {
        EXPECT_EQ(failedReads.load(), 0);
    }
    EXPECT_GT(reads.load(), 10);
    // Every write is kept: each writer's last pair is in the template.
    DataStep back = Step('W', 0, 0, 1);
    uint16_t t[4] = {};
    ASSERT_EQ(ReadDataArea(link_, &state_, written, &back, t, 4), 1);
    EXPECT_EQ(t[0], last[0]);
    EXPECT_EQ(t[2], last[1]);
    // No frame of the written or the slave definition went out half-written.
    OsSleep(50);
    size_t checked = 0;
    for (const SeenFrame &f : device_.Frames()) {
        if (f.Msg.Id != 0x702 && f.Msg.Id != 0x783) continue;
        ASSERT_EQ(Word(f.Msg, 0), Word(f.Msg, 1));
        ASSERT_EQ(Word(f.Msg, 2), Word(f.Msg, 3));
        checked++;
    }
    EXPECT_GT(checked, 10u);
}

}  // namespace
