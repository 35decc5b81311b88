// libFuzzer target: arbitrary bytes as the frames a bus delivers, mixed with
// host requests, on the fixed protocol file of fuzz/recv_proto.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/recv_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::u16string dir = [] {
        const std::string narrow = HMICAN_RECV_PROTO_DIR;
        return std::u16string(narrow.begin(), narrow.end());
    }();
    RecvFuzzOne(data, size, dir.c_str());
    return 0;
}
