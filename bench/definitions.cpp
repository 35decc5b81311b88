// What frame definitions cost: heap bytes per single-frame definition (the
// loaded records alone, and the whole started driver), the resident memory
// of a process that started the driver on 10,000 and 100,000 definitions,
// and PLC_Init's time per definition.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "bench/driver_start.h"
#include "bench/protocol_dir.h"
#include "protocol/frame_def.h"

namespace {

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A field of /proc/self/status in kB.
long StatusKb(const char *field) {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t len = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') kb = std::atol(line + len + 1);
    std::fclose(f);
    return kb;
}

// Heap bytes that n definitions hold: loaded alone, and with the driver
// started on them (tables, indexes, sessions included).
void BM_BytesPerDefinition(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::u16string dir = bench::ProtocolDir16(n);
    double loaded = 0, started = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        FrameDef *list = LoadFrameDefs(dir.c_str(), 0);
        if (!list) state.SkipWithError("load failed");
        loaded = double(HeapInUse() - before) / n;
        FreeFrameList(list);

        bench::DriverStart host(dir);
        const size_t beforeStart = HeapInUse();
        if (host.Start() != 1) state.SkipWithError("start failed");
        started = double(HeapInUse() - beforeStart) / n;
        host.Stop();
    }
    state.counters["loaded_B_per_def"] = loaded;
    state.counters["started_B_per_def"] = started;
}

// A child process starts the driver on n definitions: its resident memory
// before the start, with the driver running, and at its peak (the document
// of the protocol file included).
void BM_ResidentMemory(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::u16string dir = bench::ProtocolDir16(n);
    long figures[3] = {-1, -1, -1};
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) state.SkipWithError("pipe");
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            long out[3] = {StatusKb("VmRSS"), -1, -1};
            bench::DriverStart host(dir);
            if (host.Start() == 1) {
                out[1] = StatusKb("VmRSS");
                out[2] = StatusKb("VmHWM");
                host.Stop();
            }
            ssize_t written = write(pipeFds[1], out, sizeof out);
            _exit(written == sizeof out ? 0 : 1);
        }
        close(pipeFds[1]);
        if (read(pipeFds[0], figures, sizeof figures) != sizeof figures) state.SkipWithError("child failed");
        close(pipeFds[0]);
        waitpid(child, nullptr, 0);
    }
    state.counters["rss_before_MB"] = figures[0] / 1024.0;
    state.counters["rss_running_MB"] = figures[1] / 1024.0;
    state.counters["rss_added_MB"] = (figures[1] - figures[0]) / 1024.0;
    state.counters["rss_peak_MB"] = figures[2] / 1024.0;
}

// PLC_Init from the call to its answer; the stop is not timed.
void BM_PlcInit(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::u16string dir = bench::ProtocolDir16(n);
    for (auto _ : state) {
        bench::DriverStart host(dir);
        if (host.Start() != 1) state.SkipWithError("start failed");
        state.PauseTiming();
        host.Stop();
        state.ResumeTiming();
    }
    // Seconds per definition, shown with an SI prefix (u: microseconds).
    state.counters["per_def"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The children first, while this process holds no freed heap of its own.
BENCHMARK(BM_ResidentMemory)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerDefinition)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlcInit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
