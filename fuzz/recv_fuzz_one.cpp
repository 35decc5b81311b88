// The body of the receive-path fuzz target.
//
// Input: a sequence of records, each led by one byte whose low 3 bits
// choose the kind: 0-4 a frame, 5-6 a host request by area name, 7 a host
// request with a raw 64-bit address. Bytes missing at the end read as 0.
//   frame:   selector (high bit set: a raw 32-bit identifier follows,
//            otherwise one of the file's identifiers), flags (Remote and
//            Extended take any value, so do the reserved bytes), length
//            (any value), 8 data bytes
//   request: area, type letter, address selector (high bit set: raw 16-bit
//            address follows, otherwise one of the file's addresses), bit,
//            station; or for kind 7 the address's low and high 32 bits;
//            then direction, word count (0 to 63), the words
// Multi-byte values are little-endian.
#include "fuzz/recv_fuzz_one.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "can/adapter.h"
#include "can/can_link.h"
#include "can/recv_thread.h"
#include "os/os.h"
#include "protocol/loader.h"
#include "request/request.h"

namespace {

class Input {
public:
    Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool More() const { return p_ < end_; }
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    // Low byte first; one statement per read, so the order is fixed.
    uint16_t Word() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    uint32_t Long() {
        const uint32_t low = Word();
        return low | (static_cast<uint32_t>(Word()) << 16);
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// Identifiers of the protocol file (answers, requests, extended ones) and
// the addresses its parts cover, so that most inputs meet a definition.
const uint32_t kIds[] = {0x110, 0x120, 0x130, 0x150, 0x180, 0x190, 0x180001A0, 0x1B0, 0x1C0,
                         0x180001D0, 0x1E0, 0x1F0, 0x210, 0x280, 0x7FF, 0x0};
const uint16_t kAddresses[] = {0, 1, 10, 13, 20, 21, 30, 40, 41, 50, 53, 60, 61, 70, 80, 82,
                               90, 100, 109, 120, 126, 140, 149, 160, 162, 200, 1092, 1100, 1200, 1204};
const char *const kAreas[] = {"CDATA", "CTRL", "CTRLB", "LAMP", "CSID", "CSBYTE",
                              "CSLEN", "RFLAG", "EFLAG", "SFLAG", "cdata", "NOSUCH"};
const char kTypes[] = {'W', 'X', 'B', 'D', 'w', 'Q'};

template <class T, size_t N>
const T &Pick(const T (&table)[N], uint8_t selector) {
    return table[selector % N];
}

void Frame(CanLink *link, Input &in) {
    CanMsg msg;
    std::memset(&msg, 0, sizeof msg);
    const uint8_t selector = in.Byte();
    msg.Id = (selector & 0x80) ? in.Long() : Pick(kIds, selector);
    const uint8_t flags = in.Byte();
    msg.Remote = flags & 0x81;
    msg.Extended = flags & 0x42;
    msg.Reserved1 = flags & 0x24;
    msg.Len = in.Byte();
    for (uint8_t &b : msg.Data) b = in.Byte();
    CanLinkDispatch(link, &msg);
}

uint64_t NamedAddress(Input &in) {
    ParsedAddress parsed;
    std::memset(&parsed, 0, sizeof parsed);
    const char *area = Pick(kAreas, in.Byte());
    std::memcpy(parsed.AreaName, area, std::strlen(area) < 8 ? std::strlen(area) : 8);
    parsed.Type = static_cast<uint8_t>(Pick(kTypes, in.Byte()));
    const uint8_t selector = in.Byte();
    parsed.Address = (selector & 0x80) ? in.Word() : Pick(kAddresses, selector);
    parsed.Bit = in.Byte();
    parsed.Station = in.Byte();
    return ConvertHmiAddress(1, &parsed);
}

void Request(CanLink *link, RequestState *state, Input &in, bool raw) {
    uint64_t address = 0;
    if (raw) {
        address = in.Long();
        address |= static_cast<uint64_t>(in.Long()) << 32;
    } else {
        address = NamedAddress(in);
    }
    const int32_t direction = in.Byte() & 1;
    const int32_t count = in.Byte() % 64;
    // Exactly the words the request names, so that a step past them is caught.
    std::vector<uint16_t> words(static_cast<size_t>(count));
    for (uint16_t &w : words) w = in.Word();
    const int32_t r = HandleRequest(link, state, static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32),
                                    direction, words.empty() ? nullptr : words.data(), count, 0);
    FuzzCheck("receive", r == 0 || r == 1, "request result");
}

// What PLC_Init makes, without the receive thread: the definitions, the
// link, the request side; the adapter opened.
struct Running {
    FrameDef *list = nullptr;
    CanLink *link = nullptr;
    RequestState state{};
    bool prepared = false;
    bool open = false;

    explicit Running(const char16_t *dir) {
        list = LoadFrameDefs(dir, 0);
        FuzzCheck("receive", list != nullptr, "protocol file");
        link = CanLinkCreate(list, 500000);
        FuzzCheck("receive", link != nullptr, "link");
        prepared = RequestPrepare(&state, link->FrameList, 1) != 0;
        FuzzCheck("receive", prepared, "request side");
        open = CanDeviceOpen(link) != 0;
        FuzzCheck("receive", open, "virtual adapter");
        FuzzCheck("receive", CanLinkStartDetached(link) == 1, "start");
    }
    ~Running() {
        CanLinkDestroy(link);
        if (open) {
            AdapterReset(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX, CAN_CHANNEL);
            AdapterClose(CAN_DEVICE_TYPE, CAN_DEVICE_INDEX);
        }
        if (prepared) RequestRelease(&state);
        FreeFrameList(list);
    }
};

}  // namespace

void RecvFuzzOne(const uint8_t *data, size_t size, const char16_t *protocolDir) {
    const int64_t live = OsTestLiveBlocks();
    OsTestSkipPauses(1);
    {
        Running run(protocolDir);
        Input in(data, size);
        while (in.More()) {
            const uint8_t kind = in.Byte() & 7;
            if (kind < 5) Frame(run.link, in);
            else Request(run.link, &run.state, in, kind == 7);
        }
    }
    OsTestSkipPauses(0);
    FuzzCheck("receive", OsTestLiveBlocks() == live, "leak");
}
