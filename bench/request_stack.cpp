// The stack that one host request takes inside the driver, per kind of
// request: each runs once on a thread of its own whose stack is painted
// beforehand; the bytes below the top that it left changed, less those of
// a thread that does nothing, are that request's depth. Through PLC_Init and
// the request callback, as a host calls it, on the virtual bus.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/driver_start.h"
#include "host/address_text.h"

namespace {

constexpr size_t kStackBytes = 1 << 20;
// A byte that the thread itself sets to this value looks untouched, so a depth can come out
// slightly low if such bytes lie at its deepest end.
constexpr uint8_t kPaint = 0xA5;

// Single- and multi-frame definitions of every part kind, none waiting for
// an answer (TransType 0), so that no request depends on a device.
const char *const kProtocol =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Protocol><CANOpen><Frame><OpenSet Index=\"0\">\n"
    "<Open No=\"1\" COBID=\"00000201\" RespID=\"00000181\" Data=\"0102030405060708\" TransType=\"0\">"
    "<PartInfo PartAddr=\"CDATA:W0\" PartType=\"87\" OperType=\"0\" ByteOrder=\"1\" DataStart=\"1\" DataByteLen=\"8\"/></Open>\n"
    "<Open No=\"2\" COBID=\"00000202\" RespID=\"00000182\" Data=\"0102030405060708\" TransType=\"0\">"
    "<PartInfo PartAddr=\"CDATA:W100\" PartType=\"87\" OperType=\"1\" ByteOrder=\"1\" DataStart=\"1\" DataByteLen=\"8\"/></Open>\n"
    "<Open No=\"3\" COBID=\"00000203\" RespID=\"00000183\" Data=\"0102030405060708\" TransType=\"0\">"
    "<PartInfo PartAddr=\"CDATA:X200.0\" PartType=\"88\" OperType=\"0\" DataStart=\"1\" BitStart=\"1\" DataByteLen=\"16\"/></Open>\n"
    "<Open No=\"4\" COBID=\"00000204\" RespID=\"00000184\" Data=\"0102030405060708\" TransType=\"0\">"
    "<PartInfo PartAddr=\"CDATA:X300.0\" PartType=\"88\" OperType=\"1\" DataStart=\"1\" BitStart=\"1\" DataByteLen=\"16\"/></Open>\n"
    "<Open No=\"5\" COBID=\"00000205\" RespID=\"00000185\" TransType=\"0\" MulFrameType=\"2\" MulDataLen=\"16\" "
    "MulDataRsp=\"0102030405060708090A0B0C0D0E0F10\">"
    "<PartInfo PartAddr=\"CDATA:W400\" PartType=\"87\" OperType=\"1\" ByteOrder=\"1\" DataStart=\"1\" DataByteLen=\"16\"/></Open>\n"
    "<Open No=\"6\" COBID=\"00000206\" RespID=\"00000186\" TransType=\"0\" MulFrameType=\"2\" MulDataLen=\"16\" "
    "MulDataRsp=\"0102030405060708090A0B0C0D0E0F10\">"
    "<PartInfo PartAddr=\"CDATA:X500.0\" PartType=\"88\" OperType=\"1\" DataStart=\"1\" BitStart=\"1\" DataByteLen=\"64\"/></Open>\n"
    "<Open No=\"7\" COBID=\"00000207\" RespID=\"00000187\" TransType=\"0\" MulFrameType=\"2\" MulDataLen=\"16\">"
    "<PartInfo PartAddr=\"CDATA:W600\" PartType=\"87\" OperType=\"0\" ByteOrder=\"1\" DataStart=\"1\" DataByteLen=\"16\"/></Open>\n"
    "<Open No=\"8\" COBID=\"00000208\" RespID=\"00000188\" TransType=\"0\" MulFrameType=\"2\" MulDataLen=\"16\">"
    "<PartInfo PartAddr=\"CDATA:X700.0\" PartType=\"88\" OperType=\"0\" DataStart=\"1\" BitStart=\"1\" DataByteLen=\"64\"/></Open>\n"
    "</OpenSet></Frame></CANOpen></Protocol>\n";

// Returns the directory with a trailing slash, because the destructor of Running appends the file
// name directly. mkdtemp fills in the X's of the local array and returns a pointer into it, so the
// path has to be copied into a string before the function ends.
std::string WriteProtocol() {
    char pattern[] = "/tmp/hmican_stack_XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (!dir) std::abort();
    FILE *f = std::fopen((std::string(dir) + "/UserProtoInfo.xml").c_str(), "wb");
    if (!f) std::abort();
    std::fputs(kProtocol, f);
    std::fclose(f);
    return std::string(dir) + "/";
}

// The members initialise in declaration order, and that order matters: the protocol file must
// exist before host is given its directory, and host must exist before it is started.
struct Running {
    std::string dir = WriteProtocol();
    bench::DriverStart host{std::u16string(dir.begin(), dir.end())};
    bool started = host.Start() == 1 && host.WaitRunning();
    ~Running() {
        if (started) host.Stop();
        std::remove((dir + "UserProtoInfo.xml").c_str());
        // rmdir removes only an empty directory, so the file has to go first.
        rmdir(dir.c_str());
    }
};

struct Request {
    Running *run;
    uint64_t address;
    int32_t direction;
    int32_t count;
    int32_t result;
};

// The baseline: what starting and ending a thread writes to its stack, which every measured
// request contains as well.
void *DoNothing(void *) { return nullptr; }

void *DoRequest(void *arg) {
    auto *r = static_cast<Request *>(arg);
    // The buffer's elements live on the heap, so a larger count does not add to the measured
    // stack.
    std::vector<uint16_t> words(static_cast<size_t>(r->count), 1);
    auto request = reinterpret_cast<RequestCallback>(r->run->host.device.Callbacks[3]);
    r->result = request(&r->run->host.device, static_cast<uint32_t>(r->address),
                        static_cast<uint32_t>(r->address >> 32), r->direction, words.data(), r->count, 0);
    return nullptr;
}

// Bytes of a painted stack that the thread left changed, from its top.
size_t StackUsed(void *(*fn)(void *), void *arg) {
    // One buffer serves every call, so two measurements must never overlap; the join below ensures
    // that the previous thread has left it.
    static std::vector<uint8_t> stack(kStackBytes);
    std::memset(stack.data(), kPaint, stack.size());
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // pthread_attr_setstack takes the lowest address of the block, not its top.
    pthread_attr_setstack(&attr, stack.data(), stack.size());
    pthread_t thread;
    if (pthread_create(&thread, &attr, fn, arg) != 0) std::abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // The stack grows downwards, so the paint survives from index 0 up to the deepest byte
    // written. With 1040000 painted bytes left of 1048576, the result is 8576.
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == kPaint) ++untouched;
    return stack.size() - untouched;
}

// Goes through the driver's own conversion callback, so the request receives the address in the
// form the driver itself produces.
uint64_t Address(Running &run, const char *text) {
    ParsedAddress parsed;
    ParseAddressText(text, &parsed);
    auto convert = reinterpret_cast<ConvertCallback>(run.host.device.Callbacks[4]);
    return convert(&run.host.device, &parsed);
}

void BM_RequestStack(benchmark::State &state, const char *address, int32_t direction, int32_t count) {
    // The captures below all call this one function, so they share a single running driver,
    // started by the first and stopped at program exit.
    static Running run;
    if (!run.started) {
        state.SkipWithError("start failed");
        return;
    }
    Request r = {&run, Address(run, address), direction, count, -1};
    size_t used = 0;
    StackUsed(DoRequest, &r);  // once before, so that nothing is done for the first time
    // Each call repaints the stack first, so the order in which the two operands are evaluated
    // does not matter.
    for (auto _ : state) used = StackUsed(DoRequest, &r) - StackUsed(DoNothing, nullptr);
    state.counters["stack_B"] = static_cast<double>(used);
    // The callback's last return value stands beside the depth, so a reader can tell which outcome
    // the depth belongs to.
    state.counters["answer"] = r.result;
}

// The arguments are address, direction (0 reads, 1 writes) and count. Four words are 8 bytes, the
// whole part of definition 1.
BENCHMARK_CAPTURE(BM_RequestStack, word_read, "CDATA:W0", 0, 4)->Iterations(1);
BENCHMARK_CAPTURE(BM_RequestStack, word_write, "CDATA:W100", 1, 4)->Iterations(1);
BENCHMARK_CAPTURE(BM_RequestStack, bit_read, "CDATA:X200.0", 0, 16)->Iterations(1);
// Bit 3 lies inside the 16-bit part that starts at X300.0, so this write touches one bit of a
// larger part.
BENCHMARK_CAPTURE(BM_RequestStack, bit_write, "CDATA:X300.3", 1, 1)->Iterations(1);
// Eight words fill the 16 bytes of the multi-frame definition 5.
BENCHMARK_CAPTURE(BM_RequestStack, mul_word_write, "CDATA:W400", 1, 8)->Iterations(1);
BENCHMARK_CAPTURE(BM_RequestStack, mul_bit_write, "CDATA:X500.3", 1, 1)->Iterations(1);
BENCHMARK_CAPTURE(BM_RequestStack, mul_word_read, "CDATA:W600", 0, 8)->Iterations(1);
// Reads the first 16 of the 64 bits in definition 8.
BENCHMARK_CAPTURE(BM_RequestStack, mul_bit_read, "CDATA:X700.0", 0, 16)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
