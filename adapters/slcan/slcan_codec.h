// The slcan line protocol of serial USB-CAN adapters: frames as ASCII lines
// ("t1232AABB\r"), the device's answers (CR ok, BEL error, z/Z transmit
// acknowledgements) and the bit-rate commands S0..S8. Pure text work, no I/O:
// the adapter backend and the device emulator both speak through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "can/can_msg.h"

// The longest line either side accepts: "T" + 8 id + 1 length + 16 data + 4
// timestamp digits is 30 characters. Anything longer is not slcan.
constexpr size_t SLCAN_LINE_MAX = 32;
// Room for one encoded frame with its CR.
constexpr size_t SLCAN_FRAME_TEXT = 28;

enum SlcanLineKind {
    SLCAN_LINE_FRAME,    // a CAN frame (t, T, r, R), with or without a timestamp
    SLCAN_LINE_OK,       // an empty line: the device's CR for "done"
    SLCAN_LINE_ERROR,    // BEL: the device refused the last command
    SLCAN_LINE_TX_ACK,   // z or Z: the device took a frame for sending
    SLCAN_LINE_GARBAGE,  // anything else; never handed on as a frame
};

// Writes the line for msg, CR included, into out (SLCAN_FRAME_TEXT bytes);
// answers its length, or 0 when msg cannot be a CAN frame (more than 8 data
// bytes, an identifier too wide for its format).
size_t SlcanEncodeFrame(const CanMsg *msg, char *out);

// Classifies one line (without its CR) and fills *msg for a frame. Strict:
// exact lengths, hex digits, identifiers within their format, lengths 0..8.
SlcanLineKind SlcanDecodeLine(const char *line, size_t len, CanMsg *msg);

// The S-command digit for a bit rate in kbit/s, or -1 when slcan has none.
int SlcanBitrateCode(uint32_t kbps);
// The bit rate in kbit/s of an S-command digit, or 0 for an unknown digit.
uint32_t SlcanBitrateOfCode(int code);

// Cuts a byte stream into lines at CR and BEL. A line that grows past
// SLCAN_LINE_MAX is dropped whole (up to its end) and counted, so a device
// that sends noise costs a counter, never memory.
struct SlcanLineReader {
    char     text[SLCAN_LINE_MAX];
    size_t   len;
    bool     overlong;  // inside a line that is being dropped
    uint32_t dropped;   // overlong lines so far
};

// Called once per complete line: its text (without terminator) and whether
// BEL ended it; a bare BEL arrives as an empty line with bel set.
typedef void (*SlcanLineFn)(void *ctx, const char *line, size_t len, bool bel);

void SlcanReaderReset(SlcanLineReader *r);  // forgets a partial line; the count stays
void SlcanReaderFeed(SlcanLineReader *r, const uint8_t *data, size_t n, SlcanLineFn fn, void *ctx);
