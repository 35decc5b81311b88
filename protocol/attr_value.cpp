// Decimal and hex-byte attribute values.
#include "protocol/attr_value.h"

#include <cstddef>

#include "os/text16.h"

int32_t AttrDecimal(const char16_t *text) { return Text16ToInt32(text); }

int32_t AttrHexBytes(const char16_t *text, uint8_t *dst, int32_t cap) {
    if (!text || !dst || cap <= 0) return 0;
    size_t pairs = Text16Len(text) / 2;
    int32_t n = pairs < static_cast<size_t>(cap) ? static_cast<int32_t>(pairs) : cap;
    for (int32_t k = 0; k < n; ++k) {
        dst[k] = static_cast<uint8_t>(Text16ToUint32Hex(text + 2 * k, 2) & 0xFFu);
    }
    return n;
}
