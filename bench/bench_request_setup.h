// A request side without the driver for the benchmarks: n frame definitions
// (CDATA words, 4 per definition), a ready CanLink and a RequestState.
#pragma once

#include <atomic>
#include <cstdio>

#include "request/areas.h"

struct BenchRequestSide {
    std::atomic<uint8_t> Ctrl[256] = {};
    std::atomic<uint8_t> Lamp[256] = {};
    CanLink Link{};
    RequestState State{};
    void *Index = nullptr;

    explicit BenchRequestSide(int n) {
        FrameDef *last = nullptr;
        for (int i = 0; i < n; ++i) {
            FrameDef *def = NewFrameDef();
            char text[32];
            std::snprintf(text, sizeof text, "CDATA:W%d", i * 4);
            for (size_t k = 0; k == 0 || text[k - 1]; ++k) def->PartInfo.PartAddr[k] = static_cast<unsigned char>(text[k]);
            def->PartInfo.OperType = i % 2;
            def->PartInfo.DataByteLen = 8;
            (last ? last->Next : Link.FrameList) = def;
            last = def;
        }
        Link.CtrlBytes = Ctrl;
        Link.LampBytes = Lamp;
        CanLinkPrepare(&Link);
        RequestPrepare(&State, &Link, 1);
        Index = State.PartIndex;
        Link.TableReady.store(1);
    }
    // Without the index every lookup parses the PartAddr texts.
    void UseIndex(bool on) { State.PartIndex = on ? Index : nullptr; }
    ~BenchRequestSide() {
        State.PartIndex = Index;
        RequestRelease(&State);
        CanLinkRelease(&Link);
        FreeFrameList(Link.FrameList);
    }
};
