// Loading protocol-shaped files: Xml_LoadFile plus a cursor walk over every
// element and attribute, per file size; pugixml's parse and walk of the same
// files as a reference where it is installed.
//
// Counters: bytes_per_second (MB/s of file), ns_per_Open, held_bytes_per_Open
// (heap the loaded document keeps), peak_rss_MB (the process's peak). The
// reader and pugixml meet the same machine: their rows run in random order,
// each in a fresh process, so that neither inherits the heap the other left
// (main below).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>

#include "bench/interleaved.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_parse.h"

#if __has_include(<pugixml.hpp>) && defined(HMICAN_HAVE_PUGIXML)
#include <pugixml.hpp>
#define HAVE_PUGIXML 1
#endif

namespace {

// One frame definition as protocol files write it: 16 attributes and a
// PartInfo child.
std::string OpenElement(int i) {
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "      <Open No=\"%d\" Slave=\"0\" TransType=\"1\" Format=\"0\" CANFramType=\"0\""
                  " COBID=\"%08X\" Data=\"4000600100000000\" RespID=\"%08X\" ACKData=\"43\""
                  " outTIME=\"500\" bTime=\"0\" OpCtrlBitNo=\"%d\" OpCtrlBitType=\"1\""
                  " MulFrameType=\"0\" OpLampBitNo=\"%d\" OpLampBitType=\"1\">\n"
                  "        <PartInfo PartAddr=\"CDATA:W%d\" PartType=\"1\" OperType=\"0\""
                  " ByteOrder=\"0\" DataStart=\"4\" BitStart=\"0\" DataByteLen=\"2\"/>\n"
                  "      </Open>\n",
                  i, 0x600 + i, 0x580 + i, i % 256, i % 255, i * 2);
    return buf;
}

// The generated files, in the temporary directory, removed at exit.
struct Files {
    std::map<int, std::string> paths;
    ~Files() {
        for (auto &p : paths) std::remove(p.second.c_str());
    }
};

const std::string &FileFor(int opens) {
    static Files files;
    auto it = files.paths.find(opens);
    if (it != files.paths.end()) return it->second;
    std::string path =
        (std::filesystem::temp_directory_path() / ("hmican_xml_load_" + std::to_string(opens) + ".xml")).string();
    FILE *f = std::fopen(path.c_str(), "wb");
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Protocol>\n <CANOpen>\n  <Frame>\n"
                       "   <OpenSet>\n";
    std::fwrite(head.data(), 1, head.size(), f);
    for (int i = 0; i < opens; ++i) {
        std::string e = OpenElement(i);
        std::fwrite(e.data(), 1, e.size(), f);
    }
    std::string tail = "   </OpenSet>\n  </Frame>\n </CANOpen>\n</Protocol>\n";
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
    return files.paths.emplace(opens, path).first->second;
}

long FileSize(const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

size_t HeapInUse() {
#if defined(__GLIBC__)
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks and mapped ones
#else
    return 0;
#endif
}

double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The loader's walk: every element, every attribute by index.
size_t WalkAll(XmlDoc *doc) {
    size_t seen = 0;
    Xml_GotoRoot(doc);
    for (;;) {
        int32_t n = Xml_GetAttrCount(doc);
        for (int32_t i = 0; i < n; ++i) {
            seen += Xml_GetAttrName(doc, i)[0];
            seen += Xml_GetAttrValue(doc, i)[0];
        }
        if (Xml_GotoFirstChild(doc) == 0) continue;
        while (Xml_GotoNextSibling(doc) != 0) {
            if (doc->current == doc->root) return seen;
            Xml_GotoParent(doc);
        }
    }
}

void SetCounters(benchmark::State &state, int opens, long bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["ns_per_Open"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * opens * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MB"] = PeakRssMb();
}

void BM_XmlLoadAndWalk(benchmark::State &state) {
    int opens = static_cast<int>(state.range(0));
    const std::string &path = FileFor(opens);
    std::u16string wide(path.begin(), path.end());
    // The heap a loaded document holds, measured once outside the timing
    // (asking the allocator is itself slow).
    size_t before = HeapInUse();
    XmlDoc *probe = Xml_Create();
    Xml_LoadFile(probe, wide.c_str());
    // A large file's text block is a mapping of its own, outside the heap.
    size_t held = HeapInUse() - before + probe->textBlockBytes;
    Xml_Free(probe);
    for (auto _ : state) {
        XmlDoc *doc = Xml_Create();
        if (Xml_LoadFile(doc, wide.c_str()) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(WalkAll(doc));
        Xml_Free(doc);
    }
    SetCounters(state, opens, FileSize(path));
    state.counters["held_bytes_per_Open"] = static_cast<double>(held) / opens;
}
BENCHMARK(BM_XmlLoadAndWalk)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One element with n distinct attribute names: the duplicate check of each
// new name should cost the same whatever n is (ns_per_attribute flat).
void BM_ManyAttributeNames(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::u16string text = ManyAttributesText(n);
    std::u16string scratch;
    for (auto _ : state) {
        state.PauseTiming();
        scratch = text;  // parsing decodes in place
        state.ResumeTiming();
        XmlDoc *doc = Xml_Create();
        if (Xml_ParseText(doc, scratch.data()) != 0 || Xml_GetAttrCount(doc) != n) state.SkipWithError("parse failed");
        Xml_Free(doc);
    }
    state.counters["ns_per_attribute"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ManyAttributeNames)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

#if defined(HAVE_PUGIXML)
size_t PugiWalk(const pugi::xml_node &root) {
    size_t seen = 0;
    pugi::xml_node n = root;
    for (;;) {
        for (pugi::xml_attribute a : n.attributes()) seen += a.name()[0] + a.value()[0];
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (!n.next_sibling()) {
            n = n.parent();
            if (n == root) return seen;
        }
        n = n.next_sibling();
    }
}

void BM_PugixmlLoadAndWalk(benchmark::State &state) {
    int opens = static_cast<int>(state.range(0));
    const std::string &path = FileFor(opens);
    size_t held = 0;
    {
        size_t before = HeapInUse();
        pugi::xml_document probe;
        probe.load_file(path.c_str());
        held = HeapInUse() - before;
    }
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(PugiWalk(doc));
    }
    SetCounters(state, opens, FileSize(path));
    state.counters["held_bytes_per_Open"] = static_cast<double>(held) / opens;
}
BENCHMARK(BM_PugixmlLoadAndWalk)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// The reader beside pugixml at 1k, 10k and 100k definitions, each row in a
// process of its own, in random order (bench/interleaved.h);
// the other rows in this process, interleaved. A filter on the command line
// runs only what it names, in this process.
int main(int argc, char **argv) {
    bench::InitializeInterleaved(argc, argv, 5);
    bool filtered = false;
    for (int i = 1; i < argc; ++i) filtered |= std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
    if (filtered) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::vector<std::string> rows;
        for (const char *size : {"1000", "10000", "100000"}) {
            rows.push_back(std::string("BM_XmlLoadAndWalk/") + size);
#if defined(HAVE_PUGIXML)
            rows.push_back(std::string("BM_PugixmlLoadAndWalk/") + size);
#endif
        }
        // Each process repeats its row 5 times (its own heap), the rows in
        // random order.
        bench::RunIsolated(rows, 1);
        benchmark::RunSpecifiedBenchmarks("-^BM_(Xml|Pugixml)LoadAndWalk/(1000|10000|100000)$");
    }
    benchmark::Shutdown();
    return 0;
}
