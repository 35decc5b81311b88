// A running request side without the driver: a frame list, a CanLink made
// by CanLinkCreate and serving without a receive thread (frames reach it
// only through CanLinkDispatch) and a RequestState.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <string>

#include "host/address_text.h"
#include "request/areas.h"

// The PartInfo fields a test definition is given.
struct PartFields {
    const char *Addr;
    int32_t OperType;
    int32_t DataByteLen;
    int32_t ByteOrder = 0;
    int32_t Format = 0;
};

inline void SetPartAddr(FrameDef *def, const char *text) {
    const std::u16string wide(text, text + std::strlen(text));
    ASSERT_EQ(SetPartAddr(&def->PartInfo, wide.c_str()), 1);
}

// Parses and converts an address text; all bits set when it is invalid.
inline uint64_t Hmi(const char *text, int32_t defaultStation = 0) {
    ParsedAddress p;
    ParseAddressText(text, &p);
    return ConvertHmiAddress(defaultStation, &p);
}

inline DataStep StepAt(const char *text) {
    uint64_t a = Hmi(text);
    return UnpackHmiAddress(static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32));
}

class RequestFixture {
public:
    std::atomic<uint8_t> *ctrl = nullptr;  // the link's, after CreateLink
    std::atomic<uint8_t> *lamp = nullptr;
    CanLink *link = nullptr;
    RequestState state{};
    FrameDef *defs[64] = {};
    int ndefs = 0;
    bool prepared = false;

    FrameDef *Add(const PartFields &s) {
        FrameDef *def = NewFrameDef();
        EXPECT_NE(def, nullptr);
        SetPartAddr(def, s.Addr);
        def->PartInfo.OperType = s.OperType;
        def->PartInfo.DataByteLen = s.DataByteLen;
        def->PartInfo.ByteOrder = s.ByteOrder;
        def->Format = s.Format;
        def->No = static_cast<uint32_t>(ndefs);
        def->OpLampBitNo = LAMP_NONE;
        if (ndefs) defs[ndefs - 1]->Next = def;
        defs[ndefs++] = def;
        return def;
    }

    // The link for the definitions added so far, not yet serving.
    void CreateLink() {
        link = CanLinkCreate(ndefs ? defs[0] : nullptr, 250000);
        ASSERT_NE(link, nullptr);
        ctrl = link->CtrlBytes;
        lamp = link->LampBytes;
    }

    // The link and the request side, the link not serving yet (as while
    // the adapter is not open).
    void PrepareNotServing() {
        CreateLink();
        ASSERT_EQ(RequestPrepare(&state, link->FrameList, 258), 1);
        prepared = true;
    }

    // Serving, as once the adapter is open.
    void Prepare() {
        CreateLink();
        ASSERT_EQ(RequestPrepare(&state, link->FrameList, 258), 1);
        ASSERT_EQ(CanLinkStartDetached(link), 1);
        prepared = true;
    }

    int32_t Request(uint64_t addr, int32_t dir, uint16_t *words, int32_t count) {
        return HandleRequest(link, &state, static_cast<uint32_t>(addr), static_cast<uint32_t>(addr >> 32),
                             dir, words, count, 0);
    }
    int32_t Request(const char *text, int32_t dir, uint16_t *words, int32_t count) {
        return Request(Hmi(text), dir, words, count);
    }

    ~RequestFixture() {
        if (prepared) RequestRelease(&state);
        CanLinkDestroy(link);
        FreeFrameList(ndefs ? defs[0] : nullptr);
    }
};
