// Replays the receive-path fuzz corpus through the fuzz target's body.
#include <gtest/gtest.h>

#include "fuzz/recv_fuzz_one.h"
#include "tests/support/corpus_files.h"
#include "tests/support/host_records.h"

TEST(RecvCorpus, EverySeedRunsAndGivesEverythingBack) {
    const std::u16string dir = host::ProtocolDirText(HMICAN_RECV_PROTO);
    const auto seeds = host::CorpusFiles(HMICAN_RECV_CORPUS);
    for (const auto &[name, bytes] : seeds) {
        SCOPED_TRACE(name);
        RecvFuzzOne(bytes.data(), bytes.size(), dir.c_str());
    }
    // An empty seed list would skip the loop, and the test would pass without having run the body
    // once; this makes it fail instead.
    EXPECT_GT(seeds.size(), 0u);
}
