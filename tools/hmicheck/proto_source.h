// The protocol file as the driver meets it: which file it chooses, the text
// it decodes from it, the tree its reader builds (through the check side's
// reader, which keeps places) and the frame definitions its own loader steps
// make of that tree, with the set they chose.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/frame_def.h"
#include "tools/hmicheck/xml_reader.h"

namespace hmicheck {

// Why the driver would read less of the file than it holds, by its bytes.
struct EncodingNote {
    std::string refusal;  // the driver sees no element at all (a byte-order mark, UTF-16)
    bool zeroByte = false;  // the driver's text ends at a zero byte here
    TextPlace zeroAt;
};

// What the driver's own loader steps made of the tree.
struct DriverWalk {
    FrameDef *list = nullptr;  // the definitions in file order, or none
    // list: the chosen set; otherwise the element where the walk stopped
    // (a CANOpen without Frame, a Frame without OpenSet, an empty set), or
    // none when the walk found no CANOpen at all.
    const XmlElement *at = nullptr;
    bool sawCanOpen = false;
};

struct ProtoSource {
    std::string path;       // the file the driver reads
    bool canOpen = false;   // CANopen mode (CanOpenInfo.xml)
    std::string error;      // the file cannot be read: not there, not a file, too large
    std::u16string text;    // as the driver decodes it; handed on to the driver's parser after reading
    EncodingNote encoding;
    XmlRead xml;
    DriverWalk walk;

    ProtoSource() = default;
    ProtoSource(const ProtoSource &) = delete;
    ProtoSource &operator=(const ProtoSource &) = delete;
    ~ProtoSource();
};

// Reads dir's protocol file for selector as the driver would. Never blocks
// on a FIFO and never reads a file beyond kProtocolFileLimit.
void LoadProtoSource(const std::string &dir, int32_t selector, ProtoSource &out);

// The file's bytes decoded as the driver decodes them, with what that costs.
std::u16string DecodeAsDriver(const std::string &bytes, EncodingNote &note);

}  // namespace hmicheck
