// The receive pass from AdapterReceive to StoreRecvFrame, fed by a peer of the
// virtual bus as fast as it can: frames per second for lists of 10, 100 and
// 1000 definitions and 1 to 200 received identifiers, with the identifier
// index and (for comparison) with the plain list walk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>

#include "adapters/virtual/vbus_peer.h"
#include "can/can_link.h"
#include "can/recv_thread.h"
#include "os/os.h"

namespace {

constexpr uint32_t BASE_ID = 0x100;
constexpr uint32_t SYNC_ID = 0x7FF;
constexpr int BATCH = 2000;  // well below the bus queue's 4096 frames

void SetId(uint8_t *b, uint32_t id) {
    b[0] = uint8_t(id >> 24);
    b[1] = uint8_t(id >> 16);
    b[2] = uint8_t(id >> 8);
    b[3] = uint8_t(id);
}

struct Bench {
    CanLink link{};
    std::atomic<uint8_t> ctrl[256]{};
    std::atomic<uint8_t> lamp[256]{};
    std::atomic<int32_t> stop{0};
    OsEvent end{};
    OsThread thread{};
    FrameDef *list = nullptr;
    void *index = nullptr;
    int peer = 0;

    // Definitions 0x100.. (distinct RespIDs, stored, not answered) and the
    // batch marker at the end of the list.
    bool Start(int defs, bool useIndex) {
        FrameDef **tail = &list;
        for (int i = 0; i <= defs; ++i) {
            FrameDef *d = NewFrameDef();
            d->No = uint32_t(i + 1);
            d->TransType = 1;
            SetId(d->RespID, i < defs ? BASE_ID + uint32_t(i) : SYNC_ID);
            *tail = d;
            tail = &d->Next;
        }
        link.FrameList = list;
        link.BaudRate = 1000000;
        link.CtrlBytes = ctrl;
        link.LampBytes = lamp;
        link.StopFlag = &stop;
        link.ThreadEnd = &end;
        OsCreateEvent(&end, 1, 0);
        if (!CanLinkPrepare(&link)) return false;
        index = link.IdIndex;
        if (!useIndex) link.IdIndex = nullptr;
        peer = VbusPeerOpen();
        OsCreateThread(&thread, 16384, RecvThread, &link);
        for (int i = 0; i < 3000 && VbusChannelState() != 3; ++i) OsSleep(1);
        return VbusChannelState() == 3;
    }

    void Stop() {
        stop.store(1);
        OsWaitEvent(&end, OS_WAIT_FOREVER);
        OsDestroyThread(&thread);
        link.IdIndex = index;
        CanLinkRelease(&link);
        VbusPeerClose(peer);
        FreeFrameList(list);
        OsDestroyEvent(&end);
    }

    // Waits until the marker frame with this value has been stored.
    void WaitMarker(uint8_t mark) {
        OsLock(&link.TableLock);
        for (;;) {
            RecvFrame *e = link.RecvTable ? link.RecvTable->Next : nullptr;
            while (e && e->Id != SYNC_ID) e = e->Next;
            if (e && e->Data[0] == mark) break;
            OsCondWait(&link.StoreSignal, &link.TableLock, 10);
        }
        OsUnlock(&link.TableLock);
    }
};

void BM_RecvDispatch(benchmark::State &state) {
    const int defs = int(state.range(0));
    const int ids = int(state.range(1));
    Bench b;
    if (!b.Start(defs, state.range(2) != 0)) {
        state.SkipWithError("channel did not start");
        b.Stop();
        return;
    }
    // Received identifiers spread over the whole list, the last one included.
    uint32_t idOf[200];
    for (int j = 0; j < ids; ++j) idOf[j] = BASE_ID + uint32_t((j + 1) * defs / ids - 1);
    CanMsg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.Len = 8;
    uint8_t mark = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) {
            msg.Id = idOf[i % ids];
            msg.Data[0] = uint8_t(i);
            VbusPeerSend(b.peer, &msg);
        }
        msg.Id = SYNC_ID;
        msg.Data[0] = ++mark;
        VbusPeerSend(b.peer, &msg);
        b.WaitMarker(mark);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (BATCH + 1));
    b.Stop();
}

void Args(benchmark::internal::Benchmark *bm) {
    for (int defs : {10, 100, 1000})
        for (int ids : {1, 10, 200}) {
            if (ids > defs) continue;
            for (int useIndex : {1, 0}) bm->Args({defs, ids, useIndex});
        }
}

}  // namespace

BENCHMARK(BM_RecvDispatch)->Apply(Args)->ArgNames({"defs", "ids", "index"})->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
