// Fuzz bodies for the texts the tools read from people and files: frame
// texts (cansend's form and the simulation's patterns), simulation rule
// files, candump-style filters and host address texts. Shared by the
// libFuzzer targets (edge_target.cpp) and the corpus replay of every preset.
// Each aborts with a message when a property breaks.
#pragma once

#include <cstddef>
#include <cstdint>

// The first byte chooses what the data may hold (bit 0 "..", bit 1 "$N");
// the rest is one frame text. What parses, formatted, parses the same.
void FrameTextFuzzOne(const uint8_t *data, size_t size);
// A simulation file: parse, format each rule, parse gives the same rules.
void SimRulesFuzzOne(const uint8_t *data, size_t size);
// A filter list: parse, format, parse gives filters that pass the same frames.
void FrameFilterFuzzOne(const uint8_t *data, size_t size);
// An address text: the narrow and the wide parser agree, and what parses,
// written again in the canonical form, parses to the same record.
void AddressTextFuzzOne(const uint8_t *data, size_t size);
