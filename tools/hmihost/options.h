// The command line of hmihost.
#pragma once

#include <string>
#include <vector>

#include "tools/hmihost/session/session.h"

namespace hmihost {

struct Options {
    SessionOptions session;
    std::vector<std::string> commands;  // -c, in order
    std::string script;                 // a file of commands; "-" standard input
    bool help = false;
    bool version = false;
    bool check = false;                 // --check: only check the protocol file
    std::string formatText, wordsText, filterText;  // as given; read into session
};

// False with err for a usage error.
bool ParseOptions(const std::vector<std::string> &args, Options &out, std::string &err);

extern const char *const kUsage;
// "hmihost 0.1.0"
std::string VersionText();

}  // namespace hmihost
