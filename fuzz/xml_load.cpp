// libFuzzer target: arbitrary bytes as a protocol file.
#include <cstddef>
#include <cstdint>

#include "fuzz/xml_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    XmlFuzzOne(data, size);
    return 0;
}
