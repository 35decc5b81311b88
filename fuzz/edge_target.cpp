// One libFuzzer target per fuzz body of the adapter library and the tools;
// the build names the body in HMICAN_FUZZ_BODY.
#include <cstddef>
#include <cstdint>

#include "fuzz/adapter_fuzz_one.h"
#include "fuzz/tool_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    HMICAN_FUZZ_BODY(data, size);
    return 0;
}
