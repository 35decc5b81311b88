// Definitions that share identifiers: 100 definitions on 10 identifiers,
// each told apart by its first data byte (RespMatch, an entry of its own)
// against the same 100 without a match (10 definitions sharing each
// identifier's one entry, as a file without the optional attributes has
// them), in one run:
// - dispatch: one received frame through CanLinkDispatch into the table,
//   without a bus (ns per frame);
// - read round trip: a CDATA word read that sends its request and waits for
//   the answer, a virtual-bus peer playing the device, which echoes the
//   request's first byte (the multiplexor) in its answer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "can/recv_table.h"
#include "tests/data_area/bus_link.h"

namespace {

constexpr int kIds = 10, kPerId = 10;

// Definition k of identifier i: request 0x600 + i, answer 0x580 + i, its
// first data byte k; matched ones take only answers that carry k.
void AddDefs(BusLink *b, bool matched) {
    for (int i = 0; i < kIds; ++i) {
        for (int k = 0; k < kPerId; ++k) {
            FrameDef *d = BusLinkAddDef(b, 0x600 + uint32_t(i), 0x580 + uint32_t(i));
            d->TransType = 1;
            d->bTime = 1;
            d->outTIME = 1000;
            d->Data[0] = uint8_t(k);
            d->PartInfo.DataStart = 2;
            d->PartInfo.DataByteLen = 2;
            if (!matched) continue;
            FrameOptions *o = AddFrameOptions(d);
            o->RespMatch[0] = uint8_t(k);
            o->RespMatchLen = 1;
        }
    }
}

void BM_Dispatch(benchmark::State &state) {
    const bool matched = state.range(0) != 0;
    BusLink b;
    AddDefs(&b, matched);
    b.link = CanLinkCreate(b.defs, 1000000);
    if (!b.link || !CanLinkStartDetached(b.link)) {
        state.SkipWithError("no link");
        return;
    }
    CanMsg msg{};
    msg.Len = 8;
    uint32_t n = 0;
    for (auto _ : state) {
        msg.Id = 0x580 + n % kIds;
        msg.Data[0] = uint8_t((n / kIds) % kPerId);
        msg.Data[1] = uint8_t(n);
        CanLinkDispatch(b.link, &msg);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(matched ? "matched" : "unmatched");
    CanLinkDestroy(b.link);
    FreeFrameList(b.defs);
}

// The device answers every request at once, echoing its first byte.
void Device(BusLink *b, std::atomic<bool> *running) {
    while (*running) {
        CanMsg m;
        if (!VbusPeerRecv(b->peer, &m, 10)) continue;
        m.Id -= 0x80;
        m.Len = 8;
        m.Data[1] = uint8_t(m.Data[0] + 1);
        VbusPeerSend(b->peer, &m);
    }
}

void BM_ReadRoundtrip(benchmark::State &state) {
    const bool matched = state.range(0) != 0;
    BusLink b;
    AddDefs(&b, matched);
    if (!BusLinkStart(&b)) {
        state.SkipWithError("channel did not start");
        BusLinkStop(&b);
        return;
    }
    std::atomic<bool> running{true};
    std::thread device(Device, &b, &running);
    std::vector<FrameDef *> defs;
    for (FrameDef *d = b.defs; d; d = d->Next) defs.push_back(d);
    DataStep step = BusWordStep();
    int64_t failed = 0, n = 0;
    for (auto _ : state) {
        uint16_t w = 0;
        FrameDef *d = defs[size_t(n++ % int64_t(defs.size()))];
        if (!ReadDataArea(b.link, &b.state, d, &step, &w, 1)) failed++;
    }
    running = false;
    device.join();
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(double(failed));
    state.SetLabel(matched ? "matched" : "unmatched");
    BusLinkStop(&b);
}

BENCHMARK(BM_Dispatch)->Arg(0)->Arg(1);
BENCHMARK(BM_ReadRoundtrip)->Arg(0)->Arg(1)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
