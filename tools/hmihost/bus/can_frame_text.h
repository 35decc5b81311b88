// CAN frames in the text form that can-utils uses (cansend, candump -L):
// 123#11223344 for a standard data frame, 12345678#... (eight hex digits) for
// an extended one, 123#R for a remote frame. The simulation adds two things
// for its rules: ".." matches any byte, and $0..$7 in a reply copies that
// byte of the request that triggered it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hmihost {

struct CanFrame {
    uint32_t id = 0;
    bool ext = false;
    bool rtr = false;
    uint8_t len = 0;
    uint8_t data[8] = {};
};

bool operator==(const CanFrame &a, const CanFrame &b);

// The value of a hex digit, -1 for any other character.
int HexDigit(char c);

// One byte of a frame text: a value, any byte (in a match) or a copy of a
// request byte (in a reply).
struct FrameTextByte {
    enum Kind { Value, Any, Copy } kind = Value;
    uint8_t value = 0;  // Value: the byte; Copy: the request byte index
};

// A frame text whose data may hold wildcards and copies, and may be longer
// than 8 bytes (multi-frame payloads).
struct FrameText {
    uint32_t id = 0;
    bool ext = false;
    bool rtr = false;
    uint8_t rtrLen = 0;
    std::vector<FrameTextByte> bytes;
};

// Parses TEXT. What may appear in the data: allowAny permits "..",
// allowCopy permits "$N", maxBytes bounds the data length. On failure answers
// false and puts the reason in err.
bool ParseFrameText(std::string_view text, FrameText &out, std::string &err,
                    bool allowAny, bool allowCopy, size_t maxBytes = 8);

// A plain frame: no wildcards, no copies, at most 8 bytes; '.' may separate
// the data bytes, as cansend allows ("601#40.00.20.00").
bool ParseFrame(std::string_view text, CanFrame &out, std::string &err);

// True when the frame has the pattern's kind, identifier and length, and every
// byte that is not a wildcard equals it.
bool FrameMatches(const FrameText &pattern, const CanFrame &frame);

// The bytes of a reply text with copies taken from the request.
std::vector<uint8_t> ResolveBytes(const FrameText &text, const CanFrame &request);

// A single reply frame from its text (bytes beyond 8 are not sent).
CanFrame BuildFrame(const FrameText &text, const CanFrame &request);

// 123#11223344, 0000ABCD#.. for extended, 123#R for remote (the length of a
// remote frame is given only when non-zero: 123#R2).
std::string FormatFrame(const CanFrame &f);

// A frame text as ParseFrameText reads it back: ".." for any byte, "$N" for
// a copy, "#R" or "#RN" for a remote frame.
std::string FormatFrameText(const FrameText &t);

}  // namespace hmihost
