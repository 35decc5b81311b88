// The request callback: checks, then the handler chosen by area code and
// direction. Areas without a handler answer 1 and do nothing, as the host
// expects of addresses this driver does not serve.
#include "request/areas.h"

namespace {

// Far above the few milliseconds an adapter takes to open.
constexpr uint32_t LINK_OPEN_WAIT_MS = 3000;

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

// The step of a link that does not serve: nothing is sent or taken.
int NotServed(CanLink *, RequestState *, FrameDef *, DataStep *, uint16_t *, int32_t) { return 0; }

// 0 for a link that does not serve. A data-area read still walks its steps,
// each failing, so that the lamps of its definitions show the failure as
// for any failed read; nothing else changes. Nothing is read, so the walk
// keeps none of the pauses that stand for a slow device.
int32_t Refuse(const RequestCall &c) {
    if (c.Link->FrameList && c.Direction == 0 && static_cast<uint8_t>(c.AddrLow >> 16) == AREA_CDATA) {
        DataStep work = UnpackHmiAddress(c.AddrLow, c.AddrHigh);
        ReadDataLoop(c.Link, c.State, &work, c.Words, c.Count, NotServed, 0);
    }
    return 0;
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
    RequestCall call{link, state, addrLow, addrHigh, direction, words, count, last};
    // A request that comes while the adapter is still being opened waits for
    // the open; a link that could not open (or stops) serves nothing, and the
    // host learns it: 0, with its words as they were.
    if (!link->FrameList || !CanLinkAwaitOpen(link, LINK_OPEN_WAIT_MS)) return Refuse(call);
    if (direction != 0 && direction != 1) return 1;
    uint8_t area = static_cast<uint8_t>(addrLow >> 16);
    for (const AreaRoute &route : ROUTES) {
        if (area >= route.First && area <= route.LastCode) return route.Handle[direction](call);
    }
    return 1;
}
