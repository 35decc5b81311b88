// The datagram format of python-can's udp_multicast bus: what we write reads
// back as the same frame, and what arrives that is not a classic CAN frame
// the driver may see is refused with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "adapters/udp/udp_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte by byte: GCC 12 at -O2 sees a false out-of-bounds copy in
// vector::insert after a one-byte start.
void Append(Bytes &to, const Bytes &more) {
    for (uint8_t c : more) to.push_back(c);
}

// msgpack pieces, written the way python's msgpack writes them.
Bytes Str(const std::string &s) {
    // The short string form keeps the length in the low five bits of its first byte: "dlc" becomes
    // A3 64 6C 63. It holds at most 31 bytes; with 32 the header would read as length 0. The
    // longest key here has 21.
    Bytes b{static_cast<uint8_t>(0xA0 | s.size())};
    for (char c : s) b.push_back(static_cast<uint8_t>(c));
    return b;
}
// One byte below 0x80, otherwise a type byte with 16 or 32 bits, high byte first: 0x123 becomes CD
// 01 23.
Bytes Uint(uint32_t v) {
    if (v < 0x80) return {static_cast<uint8_t>(v)};
    if (v <= 0xFFFF) return {0xCD, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return {0xCE, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
Bytes Bool(bool v) { return {static_cast<uint8_t>(v ? 0xC3 : 0xC2)}; }
// One length byte follows the type, so d may hold at most 255 bytes. {AB, CD} becomes C4 02 AB CD.
Bytes Bin(const Bytes &d) {
    Bytes b{0xC4, static_cast<uint8_t>(d.size())};
    Append(b, d);
    return b;
}
const Bytes kNil{0xC0};
const Bytes kFloat64{0xCB, 0x41, 0xD9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

using Entries = std::vector<std::pair<std::string, Bytes>>;

// A frame as python-can sends it: 0x123, two data bytes.
Entries PythonFrame() {
    // Eleven entries that together make a valid frame. The cases below start from it and change as
    // little as they can, so that a refusal can be traced to that change.
    return {{"timestamp", kFloat64},          {"arbitration_id", Uint(0x123)}, {"is_extended_id", Bool(false)},
            {"is_remote_frame", Bool(false)}, {"is_error_frame", Bool(false)}, {"channel", kNil},
            {"dlc", Uint(2)},                 {"data", Bin({0xAB, 0xCD})},     {"is_fd", Bool(false)},
            {"bitrate_switch", Bool(false)},  {"error_state_indicator", Bool(false)}};
}

// Works on its own copy of the entries. A known key keeps its place and gets the new value, an
// unknown one goes to the end and makes the map longer. The value is raw msgpack, so a case can
// put in a wrong type or a broken length.
Entries With(Entries e, const std::string &key, const Bytes &value) {
    for (auto &kv : e)
        if (kv.first == key) {
            kv.second = value;
            return e;
        }
    e.emplace_back(key, value);
    return e;
}

// A key that is not there leaves the entries as they were, without any failure, so a misspelt one
// would test the unchanged frame.
Entries Without(Entries e, const std::string &key) {
    std::erase_if(e, [&](const auto &kv) { return kv.first == key; });
    return e;
}

// The short map form has the count in the low four bits: eleven entries give 8B. More than 15 do
// not fit and would spoil the header.
Bytes Map(const Entries &e) {
    Bytes b{static_cast<uint8_t>(0x80 | e.size())};
    for (const auto &kv : e) {
        Append(b, Str(kv.first));
        Append(b, kv.second);
    }
    return b;
}

// Leaves the header of a alone, so whatever is added to a map lies outside its count until the
// caller changes the first byte.
Bytes Then(Bytes a, const Bytes &b) {
    Append(a, b);
    return a;
}

// The map's header claims one entry more than it holds.
Bytes OneMore(Bytes map) {
    // 8B becomes 8C. This holds up to 14 entries; from 15 the byte would turn into 90, which
    // starts an array.
    map[0]++;
    return map;
}

// Data bytes run 11, 22, up to 88, and those beyond len are zero, as they must be for the
// comparison of whole structs. A remote frame has only zeros but keeps its Len.
CanMsg Msg(uint32_t id, bool ext, bool rtr, uint8_t len) {
    CanMsg m;
    std::memset(&m, 0, sizeof m);
    m.Id = id, m.Extended = ext, m.Remote = rtr, m.Len = len;
    for (uint8_t i = 0; i < 8 && !rtr; i++) m.Data[i] = i < len ? static_cast<uint8_t>(0x11 * (i + 1)) : 0;
    return m;
}

TEST(UdpCodec, EveryKindOfFrameReadsBackAsWritten) {
    std::vector<CanMsg> frames;
    for (uint8_t len = 0; len <= 8; len++) {
        frames.push_back(Msg(0x7FF, false, false, len));
        frames.push_back(Msg(0x1FFFFFFF, true, false, len));
        frames.push_back(Msg(len, false, true, len));
        frames.push_back(Msg(0x18DA10F1, true, true, len));
    }
    // These two identifiers are the first that no longer fit msgpack's one-byte and 16-bit
    // integers, so together with the loop's they reach the one-byte form and wider ones.
    frames.push_back(Msg(0x80, false, false, 1));
    frames.push_back(Msg(0x10000, true, false, 1));
    for (const CanMsg &m : frames) {
        SCOPED_TRACE(testing::Message() << std::hex << m.Id << " len " << int(m.Len) << " rtr " << int(m.Remote));
        uint8_t buf[UDP_DATAGRAM_MAX];
        size_t n = UdpEncodeFrame(&m, 1767000000.25, buf, sizeof buf);
        ASSERT_GT(n, 0u);
        EXPECT_EQ(buf[0], 0x8B) << "a map of eleven keys";
        CanMsg back;
        // Not null, so that the message of a failed ASSERT can print it even if the decoder gave
        // no reason.
        const char *why = "";
        ASSERT_EQ(UdpDecodeFrame(buf, n, &back, &why), 1) << why;
        EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0);
        // n was measured with another time, so this counts on the timestamp taking the same space
        // whatever its value.
        EXPECT_EQ(UdpEncodeFrame(&m, 0, buf, n - 1), 0u) << "a buffer one byte short is refused";
    }
}

TEST(UdpCodec, ReadsWhatPythonCanSendsAndItsDefaults) {
    struct Case {
        const char *what;
        Bytes datagram;
        CanMsg expected;
    };
    CanMsg std2 = Msg(0x123, false, false, 2);
    std2.Data[0] = 0xAB, std2.Data[1] = 0xCD;
    CanMsg ext2 = std2;
    ext2.Extended = 1;
    CanMsg rtr4 = Msg(0x123, false, true, 4);
    // The remote case changes three entries because each depends on the others: with its two data
    // bytes left in, the frame would be refused as a remote frame with data. Its dlc of 4 may
    // differ from the empty data, which a data frame's may not. The added is_rx makes a map of
    // twelve.
    const Case kCases[] = {
        {"python-can's map", Map(PythonFrame()), std2},
        {"is_extended_id missing counts as true", Map(Without(PythonFrame(), "is_extended_id")), ext2},
        {"a key of a later version is skipped", Map(With(PythonFrame(), "is_rx", Bool(true))), std2},
        {"dlc missing: the data's length", Map(Without(PythonFrame(), "dlc")), std2},
        {"float32 timestamp", Map(With(PythonFrame(), "timestamp", {0xCA, 0, 0, 0, 0})), std2},
        {"a remote frame asks for its dlc",
         Map(With(With(With(PythonFrame(), "is_remote_frame", Bool(true)), "data", Bin({})), "dlc", Uint(4))), rtr4},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        CanMsg out;
        const char *why = "";
        ASSERT_EQ(UdpDecodeFrame(c.datagram.data(), c.datagram.size(), &out, &why), 1) << why;
        EXPECT_EQ(std::memcmp(&out, &c.expected, sizeof out), 0);
    }
}

TEST(UdpCodec, RefusesWhatIsNotAFrameWithItsReason) {
    struct Case {
        const char *what;
        Bytes datagram;
        const char *reason;
    };
    // Claims 4294967295 bytes. A decoder that adds this to its position in 32 bits would wrap
    // round and miss the end, so the length has to be held against what is left.
    Bytes bin32Huge{0xC6, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    // Announces 100 entries and holds none. The expected reason is the count, so that must be
    // checked before the first entry is read.
    Bytes map16Long{0xDE, 0x00, 0x64};
    // Some cases break two rules, and their reasons fix the order of the checks. Nine data bytes
    // with dlc 9 must be reported for the data, so that comes before the dlc's range; dlc 9 with
    // two data bytes must be reported for the range, so that comes before the comparison of the
    // two. The identifiers 0x800 and 0x20000000 are the first beyond 11 and 29 bits.
    const Case kCases[] = {
        {"empty", {}, "not a msgpack map"},
        {"an array", {0x93, 1, 2, 3}, "not a msgpack map"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a msgpack map"},
        {"a huge map", map16Long, "more than 32"},
        {"a data length beyond the datagram", Map(With(PythonFrame(), "data", bin32Huge)), "ends early"},
        {"bytes after the map", Then(Map(PythonFrame()), {0xC0}), "bytes after the map"},
        {"a key that is a number", {0x81, 0x01, 0x02}, "key that is not a text"},
        {"arbitration_id as text", Map(With(PythonFrame(), "arbitration_id", Str("291"))), "arbitration_id is not"},
        {"a negative arbitration_id", Map(With(PythonFrame(), "arbitration_id", {0xFF})), "arbitration_id is not"},
        {"data as text", Map(With(PythonFrame(), "data", Str("ab"))), "data is not a byte string"},
        {"a flag as a number", Map(With(PythonFrame(), "is_extended_id", Uint(1))), "not true or false"},
        {"dlc as text", Map(With(PythonFrame(), "dlc", Str("2"))), "dlc is not"},
        {"a container for a timestamp", Map(With(PythonFrame(), "timestamp", {0x90})), "container"},
        {"an unknown key holding a map", Map(With(PythonFrame(), "extra", {0x80})), "container"},
        {"one entry more than the map holds", OneMore(Map(PythonFrame())), "ends early"},
        {"no arbitration_id", Map(Without(PythonFrame(), "arbitration_id")), "no arbitration_id"},
        {"dlc 3 with 2 data bytes", Map(With(PythonFrame(), "dlc", Uint(3))), "dlc unequal"},
        {"dlc 9", Map(With(PythonFrame(), "dlc", Uint(9))), "dlc above 8"},
        {"standard id 0x800", Map(With(PythonFrame(), "arbitration_id", Uint(0x800))), "standard identifier of 0x800"},
        {"extended id above 29 bits",
         Map(With(With(PythonFrame(), "is_extended_id", Bool(true)), "arbitration_id", Uint(0x20000000))),
         "above 29 bits"},
        {"an error frame", Map(With(PythonFrame(), "is_error_frame", Bool(true))), "an error frame"},
        {"a CAN FD frame", Map(With(PythonFrame(), "is_fd", Bool(true))), "CAN FD"},
        {"nine data bytes",
         Map(With(With(PythonFrame(), "data", Bin({1, 2, 3, 4, 5, 6, 7, 8, 9})), "dlc", Uint(9))), "more than 8"},
        {"a remote frame with data", Map(With(PythonFrame(), "is_remote_frame", Bool(true))), "remote frame with data"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        CanMsg out;
        // Null at first, so the ASSERT below proves that the decoder gave a reason, and guards the
        // std::string built from it.
        const char *why = nullptr;
        EXPECT_EQ(UdpDecodeFrame(c.datagram.data(), c.datagram.size(), &out, &why), 0);
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;
    }
    // Put together by hand because With would replace the dlc that is there. Both hold 2, so it is
    // the repetition that is refused and not a contradiction. Without the new count in the header
    // the second dlc would be bytes after the map.
    Bytes twice = Then(Map(PythonFrame()), Then(Str("dlc"), Uint(2)));
    twice[0] = 0x8C;  // twelve entries, dlc twice
    CanMsg out;
    const char *why = nullptr;
    EXPECT_EQ(UdpDecodeFrame(twice.data(), twice.size(), &out, &why), 0);
    EXPECT_STREQ(why, "a key given twice");
}

// Every cut of a valid datagram is refused, never read past its end.
TEST(UdpCodec, EveryTruncationIsRefused) {
    Bytes full = Map(PythonFrame());
    for (size_t len = 0; len < full.size(); len++) {
        // A vector of exactly len bytes, not a shorter length on the full one, so that a memory
        // checker can notice a read past the cut. At length 0 data() may be null.
        Bytes cut(full.begin(), full.begin() + static_cast<long>(len));
        CanMsg out;
        const char *why = nullptr;
        EXPECT_EQ(UdpDecodeFrame(cut.data(), cut.size(), &out, &why), 0) << "length " << len;
    }
}

}  // namespace
