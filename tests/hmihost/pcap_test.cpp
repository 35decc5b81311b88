// The bytes of the Wireshark trace files (tshark reads them back in the
// interop test) and the status-area writes behind `send`.
#include <gtest/gtest.h>

#include "tests/hmihost/frames.h"
#include "tools/hmihost/trace/pcap_format.h"
#include "tools/hmihost/bus/raw_send.h"
#include "tools/hmihost/trace/trace_file.h"

using namespace hmihost;

namespace {

// The loop variable is unsigned because a byte such as D4 could be negative as a plain char, and
// shifting it would index before the digits. D4 gives "d" and "4".
std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) s.append({digits[c >> 4], digits[c & 15]});
    return s;
}

}  // namespace

TEST(Pcap, HeaderAndRecordsOfLinkType227) {
    // The header is little-endian: e3000000 at the end is 0xE3 = 227, the link type, while the
    // identifier word in the packets below is big-endian.
    EXPECT_EQ(Hex(PcapFileHeader()), "d4c3b2a1020004000000000000000000ffff0000e3000000");
    // Identifier word big-endian with its flags, length, three zero bytes, eight data bytes.
    EXPECT_EQ(Hex(SocketCanPacket(F("601#4000"))), "0000060102000000" "4000000000000000");
    // The extended flag is the top bit: 0x18DAF110 with 0x80000000 gives 98DAF110.
    EXPECT_EQ(Hex(SocketCanPacket(F("18DAF110#01"))), "98daf11001000000" "0100000000000000");
    // The remote flag is 0x40000000. The length 2 is kept while the data bytes stay zero.
    EXPECT_EQ(Hex(SocketCanPacket(F("601#R2"))), "4000060102000000" "0000000000000000");
    EXPECT_EQ(Hex(SocketCanPacket(F("1FFFFFFF#R"))), "dfffffff00000000" "0000000000000000");
    // The time is split into 1767069432 seconds and 512034 microseconds, both little-endian. The
    // two 10000000 fields are the captured and original lengths, 16 bytes each.
    EXPECT_EQ(Hex(PcapRecord(1767069432512034ull, F("7FF#01020304050607FF"))),
              "f8565369" "22d00700" "10000000" "10000000" "000007ff08000000" "01020304050607ff");
}

TEST(Pcap, PcapngBlocksCarryTheDirection) {
    std::string head = PcapngFileHeader("can1");
    // Section header (28 bytes), then the interface: link type 227, if_name "can1".
    EXPECT_EQ(Hex(head.substr(0, 28)), "0a0d0d0a1c0000004d3c2b1a01000000ffffffffffffffff1c000000");
    EXPECT_EQ(Hex(head.substr(28)), "0100000020000000e3000000000000000200040063616e31000000002000" "0000");
    // This time has a different value in each half, so swapped halves would show: the high half,
    // 1, comes first in the block and then the low half, 2.
    std::string out = PcapngRecord(0x0000000100000002ull, F("123#AA"), true);
    std::string in = PcapngRecord(0x0000000100000002ull, F("123#AA"), false);
    // 28 bytes of block header, 16 of packet and 16 of options and closing length make 60, the 3c
    // that stands at both ends of the block.
    ASSERT_EQ(out.size(), 60u);
    EXPECT_EQ(Hex(out.substr(0, 28)), "060000003c00000000000000010000000200000010000000" "10000000");
    EXPECT_EQ(Hex(out.substr(28, 16)), "0000012301000000aa00000000000000");
    // epb_flags: 2 outbound (the driver sent it), 1 inbound.
    EXPECT_EQ(Hex(out.substr(44)), "0200040002000000000000003c000000");
    EXPECT_EQ(Hex(in.substr(44)), "0200040001000000000000003c000000");
}

TEST(TraceFile, CandumpLinesCarryPythonCansDirection) {
    EXPECT_EQ(CandumpLogLine(1436509052249713ull, "can0", F("123#11223344"), true),
              "(1436509052.249713) can0 123#11223344 T");
    // The fraction is padded to six digits: 5000001 microseconds is 5.000001, not 5.1.
    EXPECT_EQ(CandumpLogLine(5000001ull, "can1", F("00000181#R"), false), "(5.000001) can1 00000181#R R");
}

TEST(RawSend, ComposesTheFrameInTheStatusAreas) {
    struct Case { const char *frame; std::vector<AreaWrite> want; };
    // The identifier is spread over four words, one byte each with the lowest first: 601 becomes
    // 01, 06, 0, 0. CSBYTE is left out when there is no data. SFLAG comes last because setting it
    // sends the frame, so the other areas have to be filled by then.
    const Case cases[] = {
        {"601#40.00.20.00",
         {{"CSID:W0", {0x01, 0x06, 0, 0}}, {"CSBYTE:W0", {0x40, 0, 0x20, 0}}, {"CSLEN:W0", {4}},
          {"RFLAG:W0", {0}}, {"EFLAG:W0", {0}}, {"SFLAG:W0", {1}}}},
        {"18FF0001#R",
         {{"CSID:W0", {0x01, 0x00, 0xFF, 0x18}}, {"CSLEN:W0", {0}}, {"RFLAG:W0", {1}}, {"EFLAG:W0", {1}},
          {"SFLAG:W0", {1}}}},
        {"123#R3",
         {{"CSID:W0", {0x23, 0x01, 0, 0}}, {"CSLEN:W0", {3}}, {"RFLAG:W0", {1}}, {"EFLAG:W0", {0}}, {"SFLAG:W0", {1}}}},
        {"000#", {{"CSID:W0", {0, 0, 0, 0}}, {"CSLEN:W0", {0}}, {"RFLAG:W0", {0}}, {"EFLAG:W0", {0}}, {"SFLAG:W0", {1}}}},
    };
    for (const Case &c : cases) {
        std::vector<AreaWrite> got = StatusAreaWrites(F(c.frame));
        // Stops this test on a different number of writes, since the loop below indexes both lists
        // by the same position.
        ASSERT_EQ(got.size(), c.want.size()) << c.frame;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].address, c.want[i].address) << c.frame;
            EXPECT_EQ(got[i].words, c.want[i].words) << c.frame << " " << got[i].address;
        }
    }
}
