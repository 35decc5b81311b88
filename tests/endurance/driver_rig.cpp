/*
 * Calls the driver through its table of function slots and plays the bus node that answers it.
 * Reads and writes share one path, which converts the parsed address and then issues the request;
 * only the direction value differs. The node serves on its own thread, which shares its answer
 * count and send time with readers through atomics.
 */
#include "tests/endurance/driver_rig.h"

#include "adapters/virtual/vbus_peer.h"
#include "driver/driver_api.h"
#include "os/os.h"
#include "tests/support/host_library.h"

namespace rig {

Driver::Driver(const std::string &fixture) {
    device_.SetPortName(u"CAN1");
    device_.SetProtocolDir(std::string(HMICAN_ENDURANCE_DATA) + "/" + fixture);
}

bool Driver::Start() {
    host::StdoutCapture quiet;  // the start-up line
    const int32_t r = PLC_Init(static_cast<PlcDevice *>(device_.DevicePtr()), static_cast<InitParam *>(device_.ParamPtr()));
    quiet.Take();
    return r == 1;
}

bool Driver::Stop() {
    return reinterpret_cast<host::StopFn>(device_.Slot(1))(device_.DevicePtr(), 0) == 1;
}

int32_t Driver::Request(const host::ParsedAddress &where, int32_t direction, uint16_t *words, int32_t count) {
    // Slot 5 packs the address into 64 bits, which slot 4 takes as low half, then high half:
    // 0x0000000200000001 is passed as 1, 2.
    const uint64_t a = reinterpret_cast<host::ConvertFn>(device_.Slot(5))(device_.DevicePtr(), where.bytes);
    return reinterpret_cast<host::RequestFn>(device_.Slot(4))(device_.DevicePtr(), static_cast<uint32_t>(a),
                                                             static_cast<uint32_t>(a >> 32), direction, words,
                                                             count, 0);
}

int32_t Driver::Read(const char *area, char type, uint32_t address, uint16_t *words, int32_t count) {
    return Request(host::ParsedAddress(area, type, address), 0, words, count);
}

int32_t Driver::Write(const char *area, char type, uint32_t address, uint16_t *words, int32_t count) {
    return Request(host::ParsedAddress(area, type, address), 1, words, count);
}

Device::Device(std::vector<Rule> rules) : rules_(std::move(rules)), peer_(VbusPeerOpen()) {
    if (peer_ > 0) thread_ = std::thread([this] { Serve(); });
}

Device::~Device() {
    // The flag must come before the join, or the join never returns; the close comes last because
    // the thread uses the peer until it ends.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (peer_ > 0) VbusPeerClose(peer_);
}

void Device::Serve() {
    CanMsg m{};
    while (!stop_) {
        // The 20 ms limit lets an idle loop see the stop flag.
        if (VbusPeerRecv(peer_, &m, 20) != 1) continue;
        for (const Rule &rule : rules_) {
            if (rule.requestId != m.Id || m.Remote) continue;
            if (rule.delayMs) OsSleep(rule.delayMs);
            CanMsg answer{};
            answer.Id = rule.answerId;
            answer.Len = 8;
            // Counting starts at 1 and wraps to 0 after 65535; answer 300 (0x012C) carries 2C,
            // then 01.
            const uint16_t n = static_cast<uint16_t>(answers_.load() + 1);
            answer.Data[4] = static_cast<uint8_t>(n);
            answer.Data[5] = static_cast<uint8_t>(n >> 8);
            // Before the send: a reader may look as soon as it has the answer.
            answers_ = n;
            lastAnswerAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
            VbusPeerSend(peer_, &answer);
        }
    }
}

}  // namespace rig
