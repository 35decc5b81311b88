// Word encode/decode in each byte order for 1 to 893 words (the longest
// multi-frame payload, 1785 bytes, holds 892 whole words; 893 is odd, which
// matters for the double-word order). The counter per_word (seconds per word)
// is the figure to watch: it should stay flat as the count grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "can/codec.h"

namespace {

void Args(benchmark::internal::Benchmark *b) {
    for (int order = 0; order <= 4; order++)
        for (int count : {1, 2, 8, 64, 892, 893}) b->Args({order, count});
    b->ArgNames({"order", "words"});
}

void SetRates(benchmark::State &state, int32_t count) {
    state.SetItemsProcessed(state.iterations() * count);
    // Seconds per word, shown with an SI prefix (n: nanoseconds).
    state.counters["per_word"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EncodeWords(benchmark::State &state) {
    const uint32_t order = static_cast<uint32_t>(state.range(0));
    const int32_t count = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> words(count);
    for (int32_t i = 0; i < count; i++) words[i] = static_cast<uint16_t>(i * 2654435761u);
    std::vector<uint8_t> bytes(2 * count + 2);
    for (auto _ : state) {
        EncodeWords(words.data(), bytes.data(), count, order);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    SetRates(state, count);
}

void BM_DecodeWords(benchmark::State &state) {
    const uint32_t order = static_cast<uint32_t>(state.range(0));
    const int32_t count = static_cast<int32_t>(state.range(1));
    std::vector<uint8_t> bytes(2 * count + 2);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 131u);
    std::vector<uint16_t> words(count);
    for (auto _ : state) {
        DecodeWords(bytes.data(), words.data(), count, order);
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    SetRates(state, count);
}

BENCHMARK(BM_EncodeWords)->Apply(Args);
BENCHMARK(BM_DecodeWords)->Apply(Args);

}  // namespace

BENCHMARK_MAIN();
