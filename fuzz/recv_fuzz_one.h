// One fuzz input through the receive path: shared by the libFuzzer target
// and the corpus replay test that every preset runs.
#pragma once

#include <cstddef>
#include <cstdint>

// Makes a link from the protocol file in protocolDir (a directory with its
// trailing separator, as a host names it) the way PLC_Init does, serving
// without a receive thread, on the virtual adapter. The bytes then become a
// sequence of adapter frames (any identifier, length and flags) handed to
// the link's dispatch, interleaved with host requests of every area;
// pauses pass at once. Everything is released again. Aborts when the setup
// fails, on a result that is neither 0 nor 1, or on a leak.
void RecvFuzzOne(const uint8_t *data, size_t size, const char16_t *protocolDir);
