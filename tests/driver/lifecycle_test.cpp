// Start and stop through the driver's static parts: what the start builds
// inside the context, and that every failed start releases exactly what it
// created.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/adapter_tools.h"
#include "adapters/virtual/vbus_peer.h"
#include "os/os.h"
#include "tests/driver/fixture.h"

namespace {

using drivertest::Host;
using drivertest::kHostFrameList;

void ExpectIdle(const Host &h, const char *what) {
    EXPECT_EQ(h.device.Running, 0) << what;
    EXPECT_EQ(static_cast<void *>(h.Context()), nullptr) << what;
    EXPECT_EQ(h.FrameList(), kHostFrameList) << what;
}

TEST(Lifecycle, OneSessionPerMultiFrameDefinitionInFileOrder) {
    Host h("mul_only");
    ASSERT_EQ(h.Start(), 1);
    const CanLink &link = *h.Context()->Link;
    std::vector<uint32_t> numbers;
    FrameDef *def = link.FrameList;
    for (MulFrameSession *s = link.MulSessions; s; s = s->Next, def = def->Next) {
        ASSERT_NE(def, nullptr);
        numbers.push_back(s->No);
        EXPECT_EQ(s->Def, def);
        EXPECT_EQ(s->DoneCount, 0u);  // nothing delivered yet
    }
    EXPECT_EQ(numbers, (std::vector<uint32_t>{5, 3, 9}));
    // Multi-frame write definitions are not sized.
    EXPECT_EQ(link.FrameList->DataLen, 1);
    EXPECT_EQ(h.Stop(), 1);
    ExpectIdle(h, "after stop");
}

TEST(Lifecycle, WriteDefinitionsAreSizedAtStart) {
    Host h("sizing");
    ASSERT_EQ(h.Start(), 1);
    std::vector<int32_t> lengths;
    for (FrameDef *def = h.Context()->Link->FrameList; def; def = def->Next) lengths.push_back(def->DataLen);
    EXPECT_EQ(lengths, (std::vector<int32_t>{8, 1, 8, 2, 8, 0}));
    int sessions = 0;
    for (MulFrameSession *s = h.Context()->Link->MulSessions; s; s = s->Next) ++sessions;
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(h.Stop(), 1);
}

TEST(Lifecycle, ContextHoldsTheHostsFrameListAndTheDeviceName) {
    Host h("running");
    std::memcpy(h.port.PortName, u"Port_Z9", 16);
    std::string line;
    ASSERT_EQ(h.Start(&line), 1);
    EXPECT_EQ(line, "Can=port_z9:\r\n");
    DriverContext *ctx = h.Context();
    EXPECT_EQ(ctx->SavedFrameList, kHostFrameList);
    EXPECT_EQ(std::string(ctx->DeviceName), "port_z9");
    EXPECT_EQ(static_cast<void *>(ctx->Link->FrameList), h.FrameList());
    EXPECT_EQ(ctx->Link->BaudRate, 500000);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(ctx->Link->CtrlBytes[i].load(), 0);
        EXPECT_EQ(ctx->Link->LampBytes[i].load(), 0);
    }
    EXPECT_EQ(h.Stop(), 1);
}

// Each allocation of the start fails in turn, then the thread creation:
// every failure answers 0, leaves no block behind and puts the host's
// frame list back; the start after the last one succeeds.
TEST(Lifecycle, EveryFailedStartReleasesWhatItCreated) {
    int failures = 0;
    for (uint32_t n = 1; n < 10000; ++n) {
        Host h("running");
        int64_t live = OsTestLiveBlocks();
        uint64_t before = OsTestAllocCount();
        OsTestFailAlloc(n);
        int32_t r = h.Start();
        uint64_t made = OsTestAllocCount() - before;
        if (r == 1) {
            OsTestFailAlloc(0);
            EXPECT_EQ(h.Stop(), 1);
            EXPECT_EQ(OsTestLiveBlocks(), live);
            // Succeeded with the failure still ahead: every allocation was tried.
            if (made < n) break;
            continue;
        }
        OsTestFailAlloc(0);
        ++failures;
        ExpectIdle(h, "failed allocation");
        EXPECT_EQ(OsTestLiveBlocks(), live) << "allocation " << n;
        EXPECT_EQ(h.Stop(), 0);
    }
    EXPECT_GT(failures, 3);

    Host h("running");
    int64_t live = OsTestLiveBlocks();
    OsTestFailNextThread();
    EXPECT_EQ(h.Start(), 0);
    ExpectIdle(h, "thread creation");
    EXPECT_EQ(OsTestLiveBlocks(), live);

    struct Case {
        const char *what;
        const char *fixture;
        bool param;
    };
    for (const Case &c : {Case{"no InitParam", "running", false}, Case{"no protocol file", "missing", true}}) {
        Host f(c.fixture);
        host::StdoutCapture capture;
        EXPECT_EQ(PLC_Init(&f.device, c.param ? &f.param : nullptr), 0) << c.what;
        EXPECT_EQ(capture.Take(), "Can=can1:\r\n") << c.what;
        ExpectIdle(f, c.what);
        EXPECT_EQ(OsTestLiveBlocks(), live) << c.what;
    }
}

TEST(Lifecycle, StopReturnsAtOnceWhenTheReceiveThreadEndedEarly) {
    Host h("running");
    // The adapter cannot be opened: the receive thread ends on its own.
    AdapterFailNext(1);
    ASSERT_EQ(h.Start(), 1);
    ASSERT_EQ(OsWaitEvent(&h.Context()->Link->ThreadEnd, 5000), 1);
    EXPECT_EQ(h.Stop(), 1);
    ExpectIdle(h, "after stop");
}

}  // namespace
