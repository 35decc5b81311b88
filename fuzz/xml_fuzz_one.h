// One fuzz input through the XML reader: shared by the libFuzzer target and
// the corpus replay test that every preset runs.
#pragma once

#include <cstddef>
#include <cstdint>

// Decodes the bytes as a protocol file is decoded, parses them, walks the
// whole tree through the cursor checking its links, builds the frame
// definition lists the loader would (both modes, optional attributes and
// shared templates included) and frees it all. Aborts on a broken invariant
// or a leak.
void XmlFuzzOne(const uint8_t *data, size_t size);
