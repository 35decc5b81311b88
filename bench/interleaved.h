// Benchmarks whose rows disturb one another (a row that keeps the CPUs busy
// makes the next one look faster, a warm cache the next one slower) run
// every row several times, the repetitions of all rows in random order, and
// report each row's mean, median and spread over its repetitions. The
// defaults go before the command line, so that a flag given there wins.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

inline void InitializeInterleaved(int argc, char **argv, int repetitions) {
    static std::vector<std::string> args;
    static std::vector<char *> argvOut;
    args = {argv[0], "--benchmark_enable_random_interleaving=true",
            "--benchmark_repetitions=" + std::to_string(repetitions),
            "--benchmark_report_aggregates_only=true"};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    argvOut.clear();
    for (std::string &a : args) argvOut.push_back(a.data());
    argvOut.push_back(nullptr);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, argvOut.data());
}

}  // namespace bench
