// The receive pass from AdapterReceive to the table's store, fed by a peer of
// the virtual bus as fast as it can: frames per second for lists of 10, 100
// and 1000 definitions and 1 to 200 received identifiers. Each frame costs
// one search of the identifier index.
#include <benchmark/benchmark.h>

#include <cstring>

#include "tests/data_area/bus_link.h"

namespace {

constexpr uint32_t BASE_ID = 0x100;
constexpr uint32_t SYNC_ID = 0x7FF;
constexpr int BATCH = 2000;  // well below the bus queue's 4096 frames

struct Bench {
    BusLink bus;

    // Definitions 0x100.. (distinct RespIDs, stored, not answered) and the
    // batch marker at the end of the list.
    bool Start(int defs) {
        FrameDef **tail = &bus.defs;
        for (int i = 0; i <= defs; ++i) {
            FrameDef *d = NewFrameDef();
            d->No = uint32_t(i + 1);
            d->TransType = 1;
            BusPutId(d->RespID, i < defs ? BASE_ID + uint32_t(i) : SYNC_ID);
            *tail = d;
            tail = &d->Next;
        }
        return BusLinkStart(&bus);
    }

    void Stop() { BusLinkStop(&bus); }

    // Waits until the marker frame with this value, sent after the store
    // count was `before` and the tick `since`, has been stored.
    void WaitMarker(uint8_t mark, uint64_t before, uint32_t since) {
        uint8_t data[8] = {};
        while (!WaitRecvStored(SYNC_ID, before, since, 60000, data, bus.link) || data[0] != mark) {
        }
    }
};

void BM_RecvDispatch(benchmark::State &state) {
    const int defs = int(state.range(0));
    const int ids = int(state.range(1));
    Bench b;
    if (!b.Start(defs)) {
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
        const uint64_t before = RecvStoreMark(b.bus.link);
        const uint32_t since = OsTickCount();
        for (int i = 0; i < BATCH; ++i) {
            msg.Id = idOf[i % ids];
            msg.Data[0] = uint8_t(i);
            VbusPeerSend(b.bus.peer, &msg);
        }
        msg.Id = SYNC_ID;
        msg.Data[0] = ++mark;
        VbusPeerSend(b.bus.peer, &msg);
        b.WaitMarker(mark, before, since);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (BATCH + 1));
    b.Stop();
}

void Args(benchmark::internal::Benchmark *bm) {
    for (int defs : {10, 100, 1000})
        for (int ids : {1, 10, 200}) {
            if (ids > defs) continue;
            bm->Args({defs, ids});
        }
}

}  // namespace

BENCHMARK(BM_RecvDispatch)->Apply(Args)->ArgNames({"defs", "ids"})->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
