// The simulation file: devices on the virtual bus described by rules, one per
// line, '#' starting a comment where a word would start.
//
//   on FRAME reply FRAME [FRAME...] [delay MS]
//   on FRAME reply-multi seq|plain ID#HEX... [delay MS]
//   on FRAME silent
//   every MS send FRAME [FRAME...]
//   delay MS                      default delay of the rules that follow
//
// The first "on" rule whose frame matches a received frame decides; "silent"
// makes a device ignore frames that a later rule would answer.
#pragma once

#include <string>
#include <vector>

#include "tools/hmihost/bus/can_frame_text.h"

namespace hmihost {

struct SimRule {
    enum Kind { Reply, ReplyMulti, Silent, Every } kind = Reply;
    int line = 0;
    FrameText match;               // on rules
    std::vector<FrameText> sends;  // Reply, Every: one frame each; ReplyMulti: one payload
    bool seq = false;              // ReplyMulti: sequence-numbered layout
    unsigned delayMs = 0;          // on rules: wait before answering
    unsigned periodMs = 0;         // Every
};

struct SimFile {
    std::vector<SimRule> rules;
};

// Parses the file's text. On failure answers false with err "line N: ...".
bool ParseSimText(const std::string &text, SimFile &out, std::string &err);
bool LoadSimFile(const std::string &path, SimFile &out, std::string &err);

// The frames of a multi-frame reply: seq puts 1, 2, ... in the first byte of
// each frame with up to 7 payload bytes after it; plain cuts the payload into
// frames of 8 bytes.
std::vector<CanFrame> MultiFrames(const SimRule &rule, const CanFrame &request);

}  // namespace hmihost
