// One fuzz input through the XML reader: shared by the libFuzzer target and
// the corpus replay test that every preset runs.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the bytes as a protocol file is decoded, parses them, walks the
// whole tree through the cursor checking its links, and frees it. Aborts on
// a broken invariant or a leak.
void XmlFuzzOne(const uint8_t *data, size_t size);
