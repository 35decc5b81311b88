// The simulation file: devices on the virtual bus described by rules, one per
// line, '#' starting a comment where a word would start.
//
//   on FRAME reply FRAME [FRAME...] [delay MS]
//   on FRAME reply-multi seq|plain ID#HEX... [delay MS]
//   on FRAME abort ID CODE [delay MS]   CANopen SDO abort of the request
//   on FRAME silent
//   on FRAME stop ID [ID...]      periodic frames of these identifiers pause
//   on FRAME start ID [ID...]     ... and go on again
//   every MS send FRAME [FRAME...] [paused]
//   delay MS                      default delay of the rules that follow
//
// The first "on" rule whose frame matches a received frame decides; "silent"
// makes a device ignore frames that a later rule would answer. "stop" and
// "start" act on the frames of "every" rules by identifier, so that a device
// can fall silent and come back (an NMT stop and start) while its other
// frames go on; "paused" makes an "every" rule's frames start out stopped.
#pragma once

#include <string>
#include <vector>

#include "tools/hmihost/bus/can_frame_text.h"

namespace hmihost {

struct SimRule {
    enum Kind { Reply, ReplyMulti, Abort, Silent, Stop, Start, Every } kind = Reply;
    int line = 0;
    FrameText match;               // on rules
    std::vector<FrameText> sends;  // Reply, Every: one frame each; ReplyMulti: one payload;
                                   // Abort: the answer's identifier; Stop, Start: the
                                   // identifiers of the periodic frames they act on
    bool seq = false;              // ReplyMulti: sequence-numbered layout
    uint32_t abortCode = 0;        // Abort
    unsigned delayMs = 0;          // on rules: wait before answering
    unsigned periodMs = 0;         // Every
    bool paused = false;           // Every: its frames wait for a "start"
};

struct SimFile {
    std::vector<SimRule> rules;
};

// Parses the file's text. On failure answers false with err "NAME:N: ...",
// as --check names a place in a file, or "line N: ..." without a name.
bool ParseSimText(const std::string &text, SimFile &out, std::string &err, const std::string &name = "");
bool LoadSimFile(const std::string &path, SimFile &out, std::string &err);

// The frames of a multi-frame reply: seq puts 1, 2, ... in the first byte of
// each frame with up to 7 payload bytes after it; plain cuts the payload into
// frames of 8 bytes.
std::vector<CanFrame> MultiFrames(const SimRule &rule, const CanFrame &request);

// The SDO abort that an Abort rule answers to request: 80, the request's
// bytes 2 to 4 (index and subindex), then the abort code, least significant
// byte first, as CANopen puts it on the bus.
CanFrame AbortFrame(const SimRule &rule, const CanFrame &request);

}  // namespace hmihost
