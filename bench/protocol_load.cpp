// LoadFrameDefs over generated protocol files of 1000 and 10000 definitions:
// the time per definition should not grow with the file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "protocol/frame_def.h"

namespace {

std::string WriteProtocolDir(int definitions) {
    char pattern[] = "/tmp/hmican_protocol_load_XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) std::abort();
    std::string path = std::string(dir) + "/UserProtoInfo.xml";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Protocol>\n<CANOpen>\n<Frame>\n<OpenSet Index=\"0\">\n", f);
    for (int i = 0; i < definitions; ++i) {
        std::fprintf(f,
                     "<Open No=\"%d\" Slave=\"0\" TransType=\"1\" Format=\"0\" CANFramType=\"0\" "
                     "COBID=\"%08X\" Data=\"0102030405060708\" RespID=\"%08X\" ACKData=\"AA\" "
                     "outTIME=\"500\" bTime=\"1\" OpCtrlBitNo=\"%d\" OpCtrlBitType=\"0\" MulFrameType=\"0\" "
                     "OpLampBitNo=\"%d\" OpLampBitType=\"1\">\n"
                     "  <PartInfo PartAddr=\"CDATA:W%d\" PartType=\"87\" OperType=\"0\" ByteOrder=\"0\" "
                     "DataStart=\"1\" BitStart=\"0\" DataByteLen=\"8\"/>\n</Open>\n",
                     i, 0x100 + i, 0x80 + i, i % 256, i % 255, 4 * i);
    }
    std::fputs("</OpenSet>\n</Frame>\n</CANOpen>\n</Protocol>\n", f);
    std::fclose(f);
    return std::string(dir) + "/";
}

// The generated directories, removed again when the program ends.
struct ProtocolDirs {
    std::map<int, std::string> dirs;
    ~ProtocolDirs() {
        for (auto &[n, dir] : dirs) {
            std::remove((dir + "UserProtoInfo.xml").c_str());
            rmdir(dir.c_str());
        }
    }
};

const std::string &ProtocolDir(int definitions) {
    static ProtocolDirs generated;
    auto &dirs = generated.dirs;
    auto it = dirs.find(definitions);
    if (it == dirs.end()) it = dirs.emplace(definitions, WriteProtocolDir(definitions)).first;
    return it->second;
}

void BM_LoadFrameDefs(benchmark::State &state) {
    const int definitions = static_cast<int>(state.range(0));
    const std::string &narrow = ProtocolDir(definitions);
    const std::u16string dir(narrow.begin(), narrow.end());
    for (auto _ : state) {
        FrameDef *list = LoadFrameDefs(dir.c_str(), 0);
        if (!list) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(list);
        FreeFrameList(list);
    }
    state.SetItemsProcessed(state.iterations() * definitions);
    // Seconds per definition, shown with an SI prefix (u: microseconds).
    state.counters["per_def"] = benchmark::Counter(
        definitions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LoadFrameDefs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
