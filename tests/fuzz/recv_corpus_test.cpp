// Replays the receive-path fuzz corpus through the fuzz target's body.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/recv_fuzz_one.h"
#include "tests/support/host_records.h"

TEST(RecvCorpus, EverySeedRunsAndGivesEverythingBack) {
    const std::u16string dir = host::ProtocolDirText(HMICAN_RECV_PROTO);
    size_t seeds = 0;
    for (const auto &entry : std::filesystem::directory_iterator(HMICAN_RECV_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        RecvFuzzOne(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), dir.c_str());
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}
