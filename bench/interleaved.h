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

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace bench {

// Rows whose allocations change the allocator's state for the next (a freed
// block of many megabytes raises glibc's mapping threshold, so that the next
// row's blocks come from the heap without page faults) run each repetition
// in a process of its own, forked before the row starts, the repetitions of
// all rows in random order. Each process prints its own lines; the machine's
// description comes once.
inline bool &HeadShown() {
    static bool shown = false;
    return shown;
}

class RowsOnly : public benchmark::ConsoleReporter {
public:
    bool ReportContext(const Context &context) override {
        return HeadShown() || benchmark::ConsoleReporter::ReportContext(context);
    }
};

inline void RunIsolated(const std::vector<std::string> &rows, int repetitions) {
    std::vector<std::string> runs;
    for (int r = 0; r < repetitions; ++r) runs.insert(runs.end(), rows.begin(), rows.end());
    std::shuffle(runs.begin(), runs.end(), std::mt19937(std::random_device{}()));
    for (const std::string &row : runs) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            RowsOnly own;
            benchmark::RunSpecifiedBenchmarks(&own, "^" + row + "$");
            std::fflush(stdout);
            _exit(0);
        }
        if (child > 0) waitpid(child, nullptr, 0);
        HeadShown() = true;
    }
}

}  // namespace bench
