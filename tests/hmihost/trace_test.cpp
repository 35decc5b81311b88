#include <gtest/gtest.h>

#include "tests/hmihost/frames.h"

#include "tools/hmihost/trace/trace_file.h"
#include "tools/hmihost/trace/trace_format.h"

using namespace hmihost;

TEST(Trace, CandumpLogLines) {
    EXPECT_EQ(CandumpLine(1436509052249713ull, "can0", F("123#11223344")),
              "(1436509052.249713) can0 123#11223344");
    EXPECT_EQ(CandumpLine(5000001ull, "can1", F("00000181#R")), "(5.000001) can1 00000181#R");
    EXPECT_EQ(CandumpLine(0, "can0", F("7FF#")), "(0.000000) can0 7FF#");
}

TEST(Trace, LiveViewShowsDirectionIdentifierAndBytes) {
    EXPECT_EQ(LiveLine(1234567, true, F("601#4000200000000000")),
              "    1.234  driver -> bus  601       [8] 40 00 20 00 00 00 00 00");
    EXPECT_EQ(LiveLine(5000, false, F("00000581#R")), "    0.005  bus -> driver  00000581  remote");
}

TEST(Trace, InterfaceNamesFromPortNames) {
    EXPECT_EQ(InterfaceName("CAN1"), "can1");
    EXPECT_EQ(InterfaceName("Port 2/a"), "port2a");
    EXPECT_EQ(InterfaceName("--"), "can0");
}

// The lines of log2asc: seconds, channel 1, the identifier with 'x' for an
// extended one, the direction, d and the length with the bytes, or r.
TEST(Trace, AscLines) {
    EXPECT_EQ(AscLine(20842, F("581#43002000B0040000"), false),
              "   0.020842 1  581             Rx   d 8 43 00 20 00 B0 04 00 00");
    EXPECT_EQ(AscLine(12000001, F("18FF0001#R2"), true), "  12.000001 1  18FF0001x       Tx   r 2");
    EXPECT_EQ(AscLine(0, F("7FF#"), true), "   0.000000 1  7FF             Tx   d 0");
}
