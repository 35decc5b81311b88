// One CAN frame as one datagram of python-can's udp_multicast bus: a msgpack
// map of eleven keys (timestamp, arbitration_id, is_extended_id,
// is_remote_frame, is_error_frame, channel, dlc, data, is_fd,
// bitrate_switch, error_state_indicator), written and read here directly.
// What arrives is untrusted: every length is checked before use and anything
// that is not a classic CAN frame the driver may see is refused with a reason.
#pragma once

#include <cstddef>
#include <cstdint>

#include "can/can_msg.h"

// Longer than any frame we write (about 200 bytes) and any python-can sends.
constexpr size_t UDP_DATAGRAM_MAX = 512;

// The datagram for msg (Len <= 8) sent at wallSeconds; its length, 0 when
// out is too small.
size_t UdpEncodeFrame(const CanMsg *msg, double wallSeconds, uint8_t *out, size_t cap);

// 1 with the frame in out; 0 with *reason (a static text) for a datagram that
// is not a frame the driver may see.
int UdpDecodeFrame(const uint8_t *in, size_t len, CanMsg *out, const char **reason);
