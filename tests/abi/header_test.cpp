// include/hmican_host.h, the C header for hosts, against the records the
// driver itself reads: the same offsets and sizes on this build's ABI.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/host_abi.h"

namespace c_header {
#include "include/hmican_host.h"
}

#define SAME_FIELD(T, f) static_assert(offsetof(c_header::T, f) == offsetof(::T, f), #T "." #f)
SAME_FIELD(PortSettings, BaudRate);
SAME_FIELD(PortRecord, Settings);
SAME_FIELD(PortRecord, PortActive);
SAME_FIELD(PlcDevice, OpenSetSelector);
SAME_FIELD(PlcDevice, DefaultStation);
SAME_FIELD(PlcDevice, Port);
SAME_FIELD(PlcDevice, CallbackSize);
SAME_FIELD(PlcDevice, Callbacks);
SAME_FIELD(PlcDevice, Running);
SAME_FIELD(PlcDevice, Started);
SAME_FIELD(PlcDevice, Context);
SAME_FIELD(PlcDevice, FrameList);
SAME_FIELD(InitParam, ProtocolDir);
SAME_FIELD(ParsedAddress, Type);
SAME_FIELD(ParsedAddress, Station);
SAME_FIELD(ParsedAddress, Bit);
SAME_FIELD(ParsedAddress, Address);
SAME_FIELD(ParsedAddress, AreaName);

TEST(HostHeader, RecordsAndSlotsAsTheDriverReadsThem) {
    EXPECT_EQ(sizeof(c_header::PlcDevice), sizeof(::PlcDevice));
    EXPECT_EQ(sizeof(c_header::PortRecord), sizeof(::PortRecord));
    EXPECT_EQ(sizeof(c_header::PortSettings), sizeof(::PortSettings));
    EXPECT_EQ(sizeof(c_header::InitParam), sizeof(::InitParam));
    EXPECT_EQ(sizeof(c_header::ParsedAddress), sizeof(::ParsedAddress));
    EXPECT_EQ(HMICAN_CALLBACK_SLOTS, CALLBACK_SLOTS);
    // The slot types are the driver's own, calling convention included.
    EXPECT_TRUE((std::is_same_v<c_header::HmicanRequestFn,
                                int32_t(HMICAN_CALL *)(c_header::PlcDevice *, uint32_t, uint32_t, int32_t, uint16_t *,
                                                       int32_t, uint32_t)>));
    EXPECT_TRUE((std::is_same_v<c_header::HmicanPlcInitFn,
                                int32_t(HMICAN_CALL *)(c_header::PlcDevice *, c_header::InitParam *)>));
}

// The page shows the example host that the tests build and run, as it is.
TEST(HostHeader, ThePageShowsTheExampleHostAsBuilt) {
    auto text = [](const char *relative) {
        std::ifstream in(std::string(HMICAN_SOURCE_DIR) + "/" + relative, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    std::string page = text("docs/host-interface.md"), host = text("examples/host/example_host.c");
    ASSERT_FALSE(host.empty());
    EXPECT_NE(page.find("```c\n" + host + "```"), std::string::npos) << "docs/host-interface.md lacks the example as built";
}
