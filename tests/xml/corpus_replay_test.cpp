// Replays the fuzz corpus through the fuzz target's body.
#include <gtest/gtest.h>

#include "fuzz/xml_fuzz_one.h"
#include "tests/support/corpus_files.h"

TEST(XmlCorpus, EverySeedParsesWalksAndFrees) {
    const auto seeds = host::CorpusFiles(HMICAN_XML_CORPUS);
    for (const auto &[name, bytes] : seeds) {
        SCOPED_TRACE(name);
        XmlFuzzOne(bytes.data(), bytes.size());
    }
    EXPECT_GT(seeds.size(), 0u);
}
