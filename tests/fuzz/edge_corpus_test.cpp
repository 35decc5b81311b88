// Replays the seed corpora of the adapter library's and the tools' fuzz
// targets through the targets' own bodies, which abort on a broken property.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/adapter_fuzz_one.h"
#include "fuzz/tool_fuzz_one.h"
#include "tests/support/corpus_files.h"

namespace {

struct Target {
    const char *name;  // the folder under fuzz/edge_corpus
    void (*body)(const uint8_t *, size_t);
};

const Target kTargets[] = {
    {"udp_datagram", UdpDatagramFuzzOne}, {"slcan_stream", SlcanStreamFuzzOne},
    {"bus_setting", BusSettingFuzzOne},   {"frame_text", FrameTextFuzzOne},
    {"sim_rules", SimRulesFuzzOne},       {"frame_filter", FrameFilterFuzzOne},
    {"address_text", AddressTextFuzzOne},
};

TEST(EdgeCorpus, EverySeedOfEveryTargetKeepsItsProperties) {
    for (const Target &t : kTargets) {
        SCOPED_TRACE(t.name);
        const std::string dir = std::string(HMICAN_EDGE_CORPUS) + "/" + t.name;
        const auto seeds = host::CorpusFiles(dir.c_str());
        for (const auto &[name, bytes] : seeds) {
            SCOPED_TRACE(name);
            t.body(bytes.data(), bytes.size());
        }
        EXPECT_GT(seeds.size(), 0u);
    }
}

}  // namespace
