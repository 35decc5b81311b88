// The commands of a session, one per line ('#' starts a comment), in any case:
//   read ADDR [COUNT]            write ADDR VALUE...
//   watch ADDR [COUNT] [every MS] [times N]
//   send ID#DATA   inject ID#DATA   filter [LIST|off]   words [VIEW]
//   sleep MS   stop   start   check   help   quit
// Values are decimal or 0x hex and must fit a 16-bit word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hmihost/bus/can_frame_text.h"
#include "tools/hmihost/trace/frame_filter.h"
#include "tools/hmihost/commands/word_view.h"

namespace hmihost {

struct Command {
    enum Kind { None, Read, Write, Watch, Send, Inject, Filter, Words, Sleep, Stop, Start, Check, Help, Quit } kind = None;
    std::string name;  // the command's name in lower case
    std::string address;
    int count = 1;
    std::vector<uint16_t> values;
    unsigned everyMs = 1000;
    int times = 10;
    unsigned sleepMs = 0;
    CanFrame frame;                    // send, inject
    bool hasSetting = false;           // filter, words: a new setting was given
    std::vector<FrameFilter> filters;  // filter: none shows every frame
    WordView view = WordView::Both;    // words
};

// False with err for a malformed line; an empty or comment line gives None.
bool ParseCommand(const std::string &line, Command &out, std::string &err);

// A 16-bit value in decimal or 0x hex.
bool ParseWordValue(const std::string &s, uint16_t &out);

extern const char *const kCommandHelp;

}  // namespace hmihost
