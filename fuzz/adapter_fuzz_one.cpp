// The bodies of the adapter library's fuzz targets.
#include "fuzz/adapter_fuzz_one.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "adapters/bus_setting.h"
#include "adapters/slcan/slcan_codec.h"
#include "adapters/slcan/slcan_setting.h"
#include "adapters/udp/udp_address.h"
#include "adapters/udp/udp_codec.h"

namespace {

// The fields a frame carries; the reserved bytes are the codec's own.
bool SameFrame(const CanMsg &a, const CanMsg &b) {
    // The flags are compared as truth values, since any nonzero byte sets them: Remote 0x80 equals
    // Remote 1.
    if (a.Id != b.Id || (a.Remote != 0) != (b.Remote != 0) || (a.Extended != 0) != (b.Extended != 0) || a.Len != b.Len)
        return false;
    // Only the first Len bytes count, and none in a remote frame; what lies behind them may
    // differ.
    return a.Remote || std::memcmp(a.Data, b.Data, a.Len) == 0;
}

// A frame as the driver may see it: within its format's identifier range,
// at most 8 bytes, no data in a remote frame.
void CheckSound(const CanMsg &m, const char *codec) {
    FuzzCheck("adapter", m.Len <= 8, codec);
    // 29 bits for an extended identifier, 11 for a standard one.
    FuzzCheck("adapter", m.Id <= (m.Extended ? 0x1FFFFFFFu : 0x7FFu), codec);
    if (m.Remote)
        for (uint8_t b : m.Data) FuzzCheck("adapter", b == 0, codec);
}

// What the line reader hands on, in order.
struct Line {
    std::string text;
    bool bel;
    SlcanLineKind kind;
    // Holds a frame only when kind is SLCAN_LINE_FRAME; check kind before using it.
    CanMsg msg;
};

// The callback ReadStream gives to the line reader; ctx is its vector. Each line is decoded at
// once, so that two runs can be compared by text and by meaning.
void CollectLine(void *ctx, const char *line, size_t len, bool bel) {
    auto *lines = static_cast<std::vector<Line> *>(ctx);
    FuzzCheck("adapter", len <= SLCAN_LINE_MAX, "a line longer than the reader keeps");
    Line l{std::string(line, len), bel, SLCAN_LINE_GARBAGE, CanMsg{}};
    l.kind = SlcanDecodeLine(line, len, &l.msg);
    lines->push_back(l);
}

// Feeds [0, cut) and then [cut, size) to one fresh reader. cut must not exceed size, or size - cut
// wraps around; a cut of 0 makes the first piece empty and gives the whole stream in the second.
std::vector<Line> ReadStream(const uint8_t *data, size_t size, size_t cut, uint32_t *dropped) {
    std::vector<Line> lines;
    SlcanLineReader r{};
    SlcanReaderReset(&r);
    SlcanReaderFeed(&r, data, cut, CollectLine, &lines);
    // The reader is not reset between the pieces, so a line begun before the cut has to be
    // finished from the state kept in r.
    SlcanReaderFeed(&r, data + cut, size - cut, CollectLine, &lines);
    *dropped = r.dropped;
    return lines;
}

// The group's first number sits in the top byte, so 0xEF there prints as 239. The longest text,
// four three-digit numbers and a five-digit port, takes 21 characters and fits.
std::string FormatUdp(const UdpAddress &a) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a.group >> 24, (a.group >> 16) & 0xFF, (a.group >> 8) & 0xFF,
                  a.group & 0xFF, a.port);
    return text;
}

void UdpArgs(const char *args) {
    UdpAddress a{}, again{};
    BusError err{};
    if (!UdpParseAddress(args, &a, &err)) {
        FuzzCheck("adapter", err.text[0] != '\0', "udp: a refusal without a reason");
        return;
    }
    // The top four bits 0xE cover first numbers 224 to 239, the IPv4 multicast range.
    FuzzCheck("adapter", (a.group >> 28) == 0xE && a.port != 0, "udp: an address that is not a multicast group and port");
    FuzzCheck("adapter", UdpParseAddress(FormatUdp(a).c_str(), &again, &err) == 1, "udp: its own address text refused");
    FuzzCheck("adapter", again.group == a.group && again.port == a.port, "udp: the address changed through its text");
}

// Built piece by piece: GCC 12 raises a false -Wrestrict on chains of
// std::string temporaries.
std::string FormatSlcan(const SlcanSetting &s) {
    std::string text;
    // A device name takes precedence; host and port are written only when it is empty. A device
    // "COM3" at 115200 gives "COM3,serial=115200".
    if (s.port.device[0])
        text.append(s.port.device);
    else
        text.append("tcp:").append(s.port.host).append(":").append(std::to_string(s.port.tcpPort));
    // The baud is written out whatever text it came from, so the parser must take back every value
    // it stores.
    return text.append(",serial=").append(std::to_string(s.serialBaud));
}

void SlcanArgs(const char *args) {
    SlcanSetting s{}, again{};
    char reason[256] = "";
    if (!SlcanParseSetting(args, &s, reason, sizeof reason)) {
        FuzzCheck("adapter", reason[0] != '\0', "slcan: a refusal without a reason");
        return;
    }
    FuzzCheck("adapter", s.port.device[0] || s.port.tcpPort != 0, "slcan: neither a device nor a TCP port");
    FuzzCheck("adapter", SlcanParseSetting(FormatSlcan(s).c_str(), &again, reason, sizeof reason) == 1,
          "slcan: its own setting text refused");
    // Both device and host are compared, so the form that was not used must also come back
    // unchanged.
    FuzzCheck("adapter", std::strcmp(s.port.device, again.port.device) == 0 && std::strcmp(s.port.host, again.port.host) == 0 &&
              s.port.tcpPort == again.port.tcpPort && s.serialBaud == again.serialBaud,
          "slcan: the setting changed through its text");
}

}  // namespace

void UdpDatagramFuzzOne(const uint8_t *data, size_t size) {
    // Exactly the datagram's bytes, so that a read past its end is caught.
    std::vector<uint8_t> datagram(data, data + size);
    CanMsg msg{};
    const char *reason = nullptr;
    if (!UdpDecodeFrame(datagram.data(), datagram.size(), &msg, &reason)) {
        FuzzCheck("adapter", reason != nullptr && reason[0] != '\0', "udp: a refusal without a reason");
        return;
    }
    // Runs before the encoder, so that an unsound frame is reported as the decoder's error and not
    // as a failed encoding.
    CheckSound(msg, "udp: a frame the driver may not see");
    uint8_t out[UDP_DATAGRAM_MAX];
    size_t n = UdpEncodeFrame(&msg, 1.5, out, sizeof out);
    FuzzCheck("adapter", n > 0, "udp: a decoded frame does not encode");
    CanMsg again{};
    FuzzCheck("adapter", UdpDecodeFrame(out, n, &again, &reason) == 1, "udp: its own datagram refused");
    FuzzCheck("adapter", SameFrame(msg, again), "udp: decode, encode, decode changed the frame");
}

void SlcanStreamFuzzOne(const uint8_t *data, size_t size) {
    if (size == 0) return;
    // The first two bytes choose where the stream is cut; the rest is the stream.
    const size_t cut = size >= 2 ? (static_cast<size_t>(data[0]) << 8 | data[1]) : 0;
    const uint8_t *stream = size >= 2 ? data + 2 : data;
    const size_t n = size >= 2 ? size - 2 : size;
    uint32_t droppedWhole = 0, droppedCut = 0;
    const std::vector<Line> whole = ReadStream(stream, n, 0, &droppedWhole);
    // The remainder by n + 1 allows every cut from 0 to n, both ends included: with n = 10, 258
    // gives 5.
    const std::vector<Line> split = ReadStream(stream, n, n ? cut % (n + 1) : 0, &droppedCut);
    // The loop below indexes split by the size of whole, so equal sizes must be established first.
    FuzzCheck("adapter", whole.size() == split.size() && droppedWhole == droppedCut, "slcan: a cut changed the lines");
    for (size_t i = 0; i < whole.size(); i++) {
        const Line &a = whole[i], &b = split[i];
        FuzzCheck("adapter", a.text == b.text && a.bel == b.bel && a.kind == b.kind, "slcan: a cut changed a line");
        if (a.kind != SLCAN_LINE_FRAME) continue;
        FuzzCheck("adapter", SameFrame(a.msg, b.msg), "slcan: a cut changed a frame");
        CheckSound(a.msg, "slcan: a frame the driver may not see");
        char text[SLCAN_FRAME_TEXT];
        size_t len = SlcanEncodeFrame(&a.msg, text);
        // The text is measured by len and need not end in a NUL. Its last character must be the
        // carriage return, which the decoder is not given: hence len - 1 below.
        FuzzCheck("adapter", len > 1 && len <= SLCAN_FRAME_TEXT && text[len - 1] == '\r', "slcan: a decoded frame does not encode");
        CanMsg again{};
        FuzzCheck("adapter", SlcanDecodeLine(text, len - 1, &again) == SLCAN_LINE_FRAME, "slcan: its own line refused");
        FuzzCheck("adapter", SameFrame(a.msg, again), "slcan: decode, encode, decode changed the frame");
    }
}

void BusSettingFuzzOne(const uint8_t *data, size_t size) {
    // A copy of exactly the input's size without a terminator, so the reader has to go by the size
    // it is given.
    std::vector<char> text(data, data + size);
    BusSetting s{};
    BusError err{};
    int found = BusSettingFromConf(text.data(), text.size(), "the fuzz input", &s, &err);
    if (found < 0) FuzzCheck("adapter", err.text[0] != '\0', "setting: a refusal without a reason");
    // Negative is a refusal, which must carry a reason; 0 means no setting was found, which is no
    // error. Only a positive result fills s.
    if (found <= 0) return;
    const size_t len = std::strlen(s.text);
    FuzzCheck("adapter", len > 0 && len < BUS_SETTING_MAX, "setting: an empty or overlong setting taken");
    for (size_t i = 0; i < len; i++)
        FuzzCheck("adapter", static_cast<unsigned char>(s.text[i]) >= 0x20 && s.text[i] != 0x7F, "setting: a control character taken");
    FuzzCheck("adapter", s.text[0] != '#' && s.text[0] != ';' && s.text[0] != ' ' && s.text[len - 1] != ' ', "setting: not trimmed");
    // The same text on a line of its own gives the same setting (after a
    // line break: a UTF-8 mark counts only at the very start of the file).
    BusSetting again{};
    std::string own(1, '\n');
    own.append(s.text).push_back('\n');
    FuzzCheck("adapter", BusSettingFromConf(own.data(), own.size(), "the fuzz input", &again, &err) == 1 &&
              std::strcmp(s.text, again.text) == 0,
          "setting: its own line reads differently");
    const char *colon = std::strchr(s.text, ':');
    // Only the first colon divides: "slcan:tcp:host:99" gives the name "slcan" and the arguments
    // "tcp:host:99". Without a colon the whole text is the name.
    const std::string name(s.text, colon ? static_cast<size_t>(colon - s.text) : len);
    const char *args = colon ? colon + 1 : "";
    // Any other bus name has only its setting text checked, not its arguments.
    if (name == "udp") UdpArgs(args);
    if (name == "slcan") SlcanArgs(args);
}
