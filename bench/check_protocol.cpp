// hmihost --check on a protocol file of many definitions: the whole check
// (reading, the driver's loader steps, every finding) of one file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/hmicheck/proto_check.h"

namespace fs = std::filesystem;

namespace {

// The directory name depends only on the count, so a later run with the same count reuses it and
// truncates the old file. The stream's destructor flushes and closes the file before the caller
// gets the path.
std::string ProtocolDir(int defs) {
    fs::path dir = fs::temp_directory_path() / ("bench_check_" + std::to_string(defs));
    fs::create_directories(dir);
    std::ofstream f(dir / "UserProtoInfo.xml", std::ios::binary);
    f << "<R><CANOpen><Frame><OpenSet Id=\"0\">\n";
    char buf[512];
    for (int i = 0; i < defs; ++i) {
        // Request identifiers repeat every 100 definitions while response identifiers and
        // addresses stay distinct: i = 250 gives COBID 00000632, RespID 000100FA and CDATA:W250.
        std::snprintf(buf, sizeof buf,
                      "<Open No=\"%d\" TransType=\"1\" COBID=\"%08X\" RespID=\"%08X\" Data=\"4000200000000000\" "
                      "bTime=\"1\" outTIME=\"100\">\n  <PartInfo PartAddr=\"CDATA:W%d\" PartType=\"87\" OperType=\"0\" "
                      "ByteOrder=\"0\" DataStart=\"5\" DataByteLen=\"2\"/>\n</Open>\n",
                      i, 0x600 + i % 100, 0x10000 + i, i);
        f << buf;
    }
    f << "</OpenSet></Frame></CANOpen></R>\n";
    return dir.string() + "/";
}

void BM_CheckProtocol(benchmark::State &state) {
    // Written before the loop, so generating the file is not timed.
    std::string dir = ProtocolDir(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        hmicheck::CheckReport r = hmicheck::CheckProtocol(dir, 0);
        benchmark::DoNotOptimize(r.definitions);
    }
    // Counts definitions, not files: two iterations over 20000 make 40000 items, so the rates of
    // both sizes compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_CheckProtocol)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
