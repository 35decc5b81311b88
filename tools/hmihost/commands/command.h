// A command of a session, one per line ('#' starts a comment), in any case.
// Which commands there are, their arguments, help and handlers: one table,
// command_table.cpp. Values are decimal or 0x hex and must fit a 16-bit word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hmihost/bus/can_frame_text.h"
#include "tools/hmihost/trace/frame_filter.h"
#include "tools/hmihost/commands/word_view.h"

namespace hmihost {

class Session;
struct CommandRow;

struct Command {
    const CommandRow *row = nullptr;  // none: an empty or comment line
    std::string name;  // the command's name in lower case, as given
    std::string address;
    int count = 1;
    std::vector<uint16_t> values;
    unsigned everyMs = 1000;
    int times = 10;
    unsigned sleepMs = 0;
    CanFrame frame;                    // send, inject
    bool hasSetting = false;           // filter, words, live: a new setting was given
    std::vector<FrameFilter> filters;  // filter: none shows every frame
    WordView view = WordView::Both;    // words
    bool on = false;                   // live
    // The command's own name ("quit" for "exit"); "" for an empty line.
    std::string Is() const;
};

// One row of the command table.
struct CommandRow {
    const char *name;
    const char *alias;  // another name, or ""
    const char *args;   // as the help shows them
    const char *help;   // '\n' between the lines of a longer text
    // The words after the name; false with err.
    bool (*parse)(const std::vector<std::string> &words, Command &c, std::string &err);
    // Runs the command; false when the session should end.
    bool (*run)(Session &s, const Command &c);
};

// The table, in the order help lists it.
const std::vector<CommandRow> &CommandTable();

// False with err for a malformed line; an empty or comment line gives a
// command with no row.
bool ParseCommand(const std::string &line, Command &out, std::string &err);

// Argument pieces the table's parsers share.
bool ParseWordValue(const std::string &s, uint16_t &out);
bool ParseCount(const std::string &s, int &out, std::string &err, const char *what);
bool ParseMsArg(const std::string &s, unsigned &out, std::string &err);
std::string LowerCase(std::string s);

// The help text, made from the table.
std::string CommandHelp();

}  // namespace hmihost
