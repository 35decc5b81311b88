// The request callback: checks, then the handler chosen by area code and
// direction. Areas without a handler answer 1 and do nothing, as the host
// expects of addresses this driver does not serve.
#include "request/areas.h"

namespace {

struct RequestCall {
    CanLink *Link;
    RequestState *State;
    uint32_t AddrLow, AddrHigh;
    int32_t Direction;
    uint16_t *Words;
    int32_t Count;
    uint32_t Last;
};

typedef int32_t (*AreaHandler)(const RequestCall &call);

template <int (*Handler)(CanLink *, RequestState *, const DataStep *, uint16_t *, int32_t)>
int32_t ByAddress(const RequestCall &c) {
    DataStep addr = UnpackHmiAddress(c.AddrLow, c.AddrHigh);
    return Handler(c.Link, c.State, &addr, c.Words, c.Count);
}

template <int (*Handler)(CanLink *, RequestState *, uint32_t, uint32_t, int32_t, uint16_t *, int32_t,
                         uint32_t)>
int32_t ByWords(const RequestCall &c) {
    return Handler(c.Link, c.State, c.AddrLow, c.AddrHigh, c.Direction, c.Words, c.Count, c.Last);
}

int32_t ReadData(const RequestCall &c) {
    DataStep work = UnpackHmiAddress(c.AddrLow, c.AddrHigh);
    return ReadDataLoop(c.Link, c.State, &work, c.Words, c.Count, ReadDataArea);
}

int32_t WriteData(const RequestCall &c) {
    DataStep work = UnpackHmiAddress(c.AddrLow, c.AddrHigh);
    return WriteDataLoop(c.Link, c.State, &work, c.Words, c.Count, WriteDataArea);
}

struct AreaRoute {
    uint8_t First, LastCode;      // area codes served, inclusive
    AreaHandler Handle[2];        // by direction: read, write
};

constexpr AreaRoute ROUTES[] = {
    {AREA_CTRLB, AREA_CTRLB, {ByAddress<ReadCtrlBits>, ByAddress<WriteCtrlBits>}},
    {AREA_CDATA, AREA_CDATA, {ReadData, WriteData}},
    {AREA_CTRL, AREA_CTRL, {ByAddress<ReadCtrl>, ByAddress<WriteCtrl>}},
    {AREA_CSID, AREA_SFLAG, {ByWords<ReadStatusArea>, ByWords<WriteStatusArea>}},
    {AREA_LAMP, AREA_LAMP, {ByAddress<ReadLampBits>, ByAddress<WriteLampBits>}},
};

}  // namespace

int32_t HandleRequest(CanLink *link, RequestState *state, uint32_t addrLow, uint32_t addrHigh,
                      int32_t direction, uint16_t *words, int32_t count, uint32_t last) {
    if (!link || !state || !words) return 0;
    if (addrLow == 0xFFFFFFFFu && addrHigh == 0xFFFFFFFFu) return 0;
    if (count <= 0) return 1;
    // Until the receive thread has opened the adapter there is nothing to
    // serve; the host sees success and its words stay as they were.
    if (!link->FrameList || !link->TableReady.load(std::memory_order_acquire)) return 1;
    if (direction != 0 && direction != 1) return 1;
    uint8_t area = static_cast<uint8_t>(addrLow >> 16);
    RequestCall call{link, state, addrLow, addrHigh, direction, words, count, last};
    for (const AreaRoute &route : ROUTES) {
        if (area >= route.First && area <= route.LastCode) return route.Handle[direction](call);
    }
    return 1;
}
