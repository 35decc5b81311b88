// The commands of a session: name, arguments, help, how the arguments are
// read and what runs them. A new command is one row here.
#include <climits>

#include "tools/hmihost/commands/command.h"
#include "tools/hmihost/session/session.h"

namespace hmihost {

namespace {

using Words = std::vector<std::string>;

// Answers false so that a parser can return it directly or put it after ||.
bool TooMany(const Command &c, std::string &err) {
    err = "too many arguments for '" + c.name + "'";
    return false;
}

// The command's name is the first word, so a size of 1 means no arguments.
bool NoArgs(const Words &w, Command &c, std::string &err) { return w.size() == 1 || TooMany(c, err); }

// Checks only that an address is present and keeps it as text; its syntax is not looked at here.
// ReadArgs, WriteArgs and WatchArgs call this first, so their own arguments start at index 2.
bool Address(const Words &w, Command &c, std::string &err) {
    if (w.size() < 2) {
        err = "'" + c.name + "' needs an address, e.g. CDATA:W100";
        return false;
    }
    c.address = w[1];
    return true;
}

// Without a third word the count stays at its default of 1.
bool ReadArgs(const Words &w, Command &c, std::string &err) {
    if (!Address(w, c, err)) return false;
    if (w.size() > 3) return TooMany(c, err);
    return w.size() < 3 || ParseCount(w[2], c.count, err, "count");
}

// Every word after the address must be a value, and one bad value fails the whole line.
bool WriteArgs(const Words &w, Command &c, std::string &err) {
    if (!Address(w, c, err)) return false;
    if (w.size() < 3) {
        err = "'write' needs at least one value";
        return false;
    }
    for (size_t i = 2; i < w.size(); ++i) {
        uint16_t v;
        if (!ParseWordValue(w[i], v)) {
            err = "value '" + w[i] + "' is not a 16-bit number (0 to 65535 or 0x0 to 0xFFFF)";
            return false;
        }
        c.values.push_back(v);
    }
    // The count follows from the values: "write CDATA:W200 1 2 3" gives 3.
    c.count = static_cast<int>(c.values.size());
    return true;
}

// An optional count comes first, then the clauses in any order, a later one overriding an earlier
// one of its kind. "watch CDATA:W0 2 every 500 times 3" gives count 2, everyMs 500 and times 3;
// what is left out keeps its default.
bool WatchArgs(const Words &w, Command &c, std::string &err) {
    if (!Address(w, c, err)) return false;
    size_t i = 2;
    // Keywords are compared in lower case, while the messages quote the word as typed.
    auto word = [&](size_t k) { return LowerCase(w[k]); };
    // Anything but a keyword in this place is taken as the count, so a misspelled "evry" is
    // reported as a bad count.
    if (i < w.size() && word(i) != "every" && word(i) != "times" && word(i) != "forever") {
        if (!ParseCount(w[i], c.count, err, "count")) return false;
        ++i;
    }
    while (i < w.size()) {
        // Takes no number, hence the step of one word. INT_MAX lies far above the 4096 that
        // 'times' accepts.
        if (word(i) == "forever") {
            c.times = INT_MAX;
            ++i;
            continue;
        }
        if (word(i) != "every" && word(i) != "times") {
            err = "unexpected '" + w[i] + "' (expected 'every MS', 'times N' or 'forever')";
            return false;
        }
        if (i + 1 >= w.size()) {
            err = "'" + w[i] + "' needs a number";
            return false;
        }
        // The keyword picks the reader, and either one fills err itself. An interval of 0 passes,
        // but a repeat count must be at least 1.
        if (word(i) == "every" ? !ParseMsArg(w[i + 1], c.everyMs, err) : !ParseCount(w[i + 1], c.times, err, "times"))
            return false;
        i += 2;
    }
    return true;
}

// Serves both send and inject, which is why the message takes the name from the command.
bool FrameArg(const Words &w, Command &c, std::string &err) {
    if (w.size() != 2) {
        err = "'" + c.name + "' needs one frame ID#DATA, e.g. 601#40.00.20.00 or 18FF0001#R";
        return false;
    }
    return ParseFrame(w[1], c.frame, err);
}

// There are three cases: no argument leaves hasSetting false, "off" sets it with an empty filter
// list, and anything else must parse as filters.
bool FilterArgs(const Words &w, Command &c, std::string &err) {
    if (w.size() > 2) return TooMany(c, err);
    c.hasSetting = w.size() == 2;
    return !c.hasSetting || LowerCase(w[1]) == "off" || ParseFilters(w[1], c.filters, err);
}

bool WordsArgs(const Words &w, Command &c, std::string &err) {
    if (w.size() > 2) return TooMany(c, err);
    // The view is Both by default, so only hasSetting tells a bare "words" from "words both".
    c.hasSetting = w.size() == 2;
    if (!c.hasSetting || ParseWordView(LowerCase(w[1]), c.view)) return true;
    err = "word view '" + w[1] + "' is not one of " + WordViewNames();
    return false;
}

bool LiveArgs(const Words &w, Command &c, std::string &err) {
    if (w.size() > 2) return TooMany(c, err);
    c.hasSetting = w.size() == 2;
    if (!c.hasSetting) return true;
    std::string v = LowerCase(w[1]);
    // The flag is false for "live off" and also for a bare "live"; hasSetting separates the two.
    c.on = v == "on";
    if (c.on || v == "off") return true;
    err = "'live' takes on or off, not '" + w[1] + "'";
    return false;
}

bool SleepArgs(const Words &w, Command &c, std::string &err) {
    if (w.size() != 2) {
        err = "'sleep' needs a number of milliseconds";
        return false;
    }
    return ParseMsArg(w[1], c.sleepMs, err);
}

}  // namespace

// The table is built on the first call and never changes, so the row pointers kept in commands
// stay valid. Names and aliases must be unique: ParseCommand does not stop at a match, so the last
// matching row would win. In the handlers the comma operator drops the result of the session call
// and answers true to keep the session going; only quit answers false.
const std::vector<CommandRow> &CommandTable() {
    static const std::vector<CommandRow> kTable = {
        {"read", "", "ADDR [COUNT]", "read COUNT units from ADDR (e.g. CDATA:W100)", ReadArgs,
         [](Session &s, const Command &c) { return s.DoRequest(c), true; }},
        {"write", "", "ADDR VALUE...", "write words, decimal or 0x hex", WriteArgs,
         [](Session &s, const Command &c) { return s.DoRequest(c), true; }},
        {"watch", "", "ADDR [COUNT] [every MS] [times N|forever]",
         "read repeatedly, each result with its time (default every\n1000 ms, 10 times; forever: until Ctrl-C)",
         WatchArgs, [](Session &s, const Command &c) { return s.DoWatch(c), true; }},
        {"send", "", "ID#DATA",
         "the driver sends a frame (cansend syntax: 601#40.00.20.00,\n18FF0001#R, 123#R2), composed in its status areas",
         FrameArg, [](Session &s, const Command &c) { return s.DoSend(c), true; }},
        {"inject", "", "ID#DATA", "the simulated devices put a frame on the bus", FrameArg,
         [](Session &s, const Command &c) { return s.DoInject(c), true; }},
        {"live", "", "[on|off]", "turn the live view of the bus on or off (as --trace -)", LiveArgs,
         [](Session &s, const Command &c) { return s.DoLive(c), true; }},
        {"filter", "", "[ID:MASK[,ID~MASK...]|off]", "which frames the live view shows, as candump's filters", FilterArgs,
         [](Session &s, const Command &c) { return s.DoFilter(c), true; }},
        {"words", "", "[VIEW]",
         "show words as both (0x04B0 (1200)), unsigned, signed,\nhex, u32, s32 (pairs, first word low), u32swap, s32swap",
         WordsArgs, [](Session &s, const Command &c) { return s.DoWords(c), true; }},
        {"sleep", "", "MS", "wait, e.g. for periodic frames", SleepArgs,
         [](Session &s, const Command &c) { return s.DoSleep(c), true; }},
        {"stop", "", "", "stop the driver", NoArgs, [](Session &s, const Command &c) { return s.DoStop(c), true; }},
        {"start", "", "", "start the driver again", NoArgs,
         [](Session &s, const Command &c) { return s.DoStart(c), true; }},
        {"check", "", "", "list what the driver silently ignores in the\nprotocol file (as --check)", NoArgs,
         [](Session &s, const Command &) { return s.DoCheck(), true; }},
        {"help", "", "", "this list", NoArgs,
         [](Session &s, const Command &c) { return s.Tell(c.name, CommandHelp()), true; }},
        {"quit", "exit", "", "end the session", NoArgs, [](Session &, const Command &) { return false; }},
    };
    return kTable;
}

}  // namespace hmihost
