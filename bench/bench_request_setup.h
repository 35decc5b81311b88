// A request side without the driver for the benchmarks: n frame definitions
// (CDATA words, 4 per definition), a CanLink serving without a receive
// thread and a RequestState.
#pragma once

#include <atomic>
#include <cstdio>

#include "request/areas.h"

struct BenchRequestSide {
    FrameDef *Defs = nullptr;
    CanLink *Link = nullptr;
    RequestState State{};

    explicit BenchRequestSide(int n) {
        FrameDef *last = nullptr;
        for (int i = 0; i < n; ++i) {
            FrameDef *def = NewFrameDef();
            char text[32];
            std::snprintf(text, sizeof text, "CDATA:W%d", i * 4);
            char16_t wide[32] = {};
            for (size_t k = 0; text[k]; ++k) wide[k] = static_cast<unsigned char>(text[k]);
            SetPartAddr(&def->PartInfo, wide);
            def->PartInfo.OperType = i % 2;
            def->PartInfo.DataByteLen = 8;
            (last ? last->Next : Defs) = def;
            last = def;
        }
        Link = CanLinkCreate(Defs, 250000);
        RequestPrepare(&State, Link->FrameList, 1);
        CanLinkStartDetached(Link);
    }
    ~BenchRequestSide() {
        RequestRelease(&State);
        CanLinkDestroy(Link);
        FreeFrameList(Defs);
    }
};
