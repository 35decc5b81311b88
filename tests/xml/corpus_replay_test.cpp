// Replays the fuzz corpus through the fuzz target's body.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/xml_fuzz_one.h"

TEST(XmlCorpus, EverySeedParsesWalksAndFrees) {
    size_t seeds = 0;
    for (const auto &entry : std::filesystem::directory_iterator(HMICAN_XML_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        XmlFuzzOne(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}
