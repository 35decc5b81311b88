// The commands of a session, one per line ('#' starts a comment):
//   read ADDR [COUNT]            write ADDR VALUE...
//   watch ADDR [COUNT] [every MS] [times N]
//   sleep MS   stop   start   check   help   quit
// Values are decimal or 0x hex and must fit a 16-bit word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hmihost {

struct Command {
    enum Kind { None, Read, Write, Watch, Sleep, Stop, Start, Check, Help, Quit } kind = None;
    std::string address;
    int count = 1;
    std::vector<uint16_t> values;
    unsigned everyMs = 1000;
    int times = 10;
    unsigned sleepMs = 0;
};

// False with err for a malformed line; an empty or comment line gives None.
bool ParseCommand(const std::string &line, Command &out, std::string &err);

// A 16-bit value in decimal or 0x hex.
bool ParseWordValue(const std::string &s, uint16_t &out);

extern const char *const kCommandHelp;

}  // namespace hmihost
