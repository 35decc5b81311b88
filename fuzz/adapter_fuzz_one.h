// Fuzz bodies for what reaches the adapter library from outside: datagrams
// from anyone in the UDP group, bytes from an slcan device, and bus settings
// from HMICAN_BUS, --bus or canadapter.conf. Shared by the libFuzzer targets
// (adapter_target.cpp) and the corpus replay that every preset runs. Each
// aborts with a message when a property breaks.
#pragma once

#include <cstddef>
#include <cstdint>

// A datagram through the decoder; a frame it takes must encode to a
// datagram that decodes to the same frame.
void UdpDatagramFuzzOne(const uint8_t *data, size_t size);
// Device bytes through the line reader and the codec, whole and cut in two
// at a place the input chooses: both give the same lines and frames; every
// frame encodes to a line that decodes to it again.
void SlcanStreamFuzzOne(const uint8_t *data, size_t size);
// A canadapter.conf text through the setting reader and, when it names udp
// or slcan, through that bus's argument parser; what parses, formatted again,
// parses to the same setting.
void BusSettingFuzzOne(const uint8_t *data, size_t size);
