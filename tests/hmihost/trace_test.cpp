#include <gtest/gtest.h>

#include "tests/hmihost/frames.h"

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
